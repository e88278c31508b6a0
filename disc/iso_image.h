// What an ISO 9660 image holds, read by this program itself, not by the
// program that wrote it: the check that an image is what was burned before
// anything staged for it is removed. The names are the Rock Ridge names, byte
// for byte as the disc folder had them; the files are hashed from their
// extents in the image.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace trimora::disc {

inline constexpr std::int64_t kIsoSector = 2048;
// The system area and the primary volume descriptor: no image is smaller.
inline constexpr std::int64_t kIsoSmallest = 17 * kIsoSector;

struct ImageEntry {
  enum class Kind { File, Folder, Other } kind = Kind::File;  // Other: a link, device, FIFO or socket
  std::int64_t size = 0;  // bytes of a file
  std::string sha256;     // of a file: 64 lowercase hex digits
  friend bool operator==(const ImageEntry&, const ImageEntry&) = default;
};

// Every entry below the image's root, by its path from the root ("a",
// "Vistane/viewer.exe"). The image is read from its start (a single
// session): its size is a whole number of sectors and at least
// kIsoSmallest, sector 16 is a primary volume descriptor ("CD001"), and
// every record, name and extent lies inside the image. Nothing, with the
// reason in *why, when any of that fails or the image cannot be read.
std::optional<std::map<std::string, ImageEntry>> ReadImage(platform::File& image, std::string* why);

// The SHA-256 of the regular file path as 64 lowercase hex digits; "" when
// it cannot be read to its end.
std::string FileSha256(platform::FileSystem& fs, const std::string& path);

}  // namespace trimora::disc
