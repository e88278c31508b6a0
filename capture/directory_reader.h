// The block directories of a capture file read one header at a time, for
// queries over files as they lie (info): a source's whole blocks, or an
// excerpt as the camera filter ends it, whose short last block ends with
// its directory. Each header costs one read of the fields a query needs
// (time stamps, type byte, camera masks); nothing else of the file is read.
// Acceptance as a source for an excerpt (CheckSource) stays whole blocks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/codecs.h"
#include "capture/format.h"
#include "platform/files.h"

namespace trimora::capture {

// The fields of one block directory's header that the queries read.
struct DirectoryHead {
  std::int32_t startSeconds = 0;
  std::int32_t endSeconds = 0;
  std::uint8_t typeByte = 0;
  std::uint32_t cameras = 0;  // bit c = camera c + 1, in the file's layout
};

class DirectoryReader {
 public:
  explicit DirectoryReader(platform::FileSystem& fs) : fs_(fs) {}

  // Opens path and reads its last block's header. False when it cannot be
  // opened or measured, when its size is no capture file's (whole blocks,
  // at least 2; or whole blocks and then a short last block that ends with
  // its directory after whole sectors of data), or when the last block's
  // type byte is no capture file's.
  bool Open(const std::string& path);

  bool is20D() const { return is20D_; }
  std::int32_t blocks() const { return blocks_; }
  std::uint8_t typeByte() const { return last_.typeByte; }
  const DirectoryHead& last() const { return last_; }

  // Asks the system for the directories of blocks first..last (1-based) at
  // once, so that reading them waits for the device's queue only.
  void ReadAhead(std::int32_t first, std::int32_t last);
  // The header of block b (1-based); fields that cannot be read are zero.
  // The last block's was read by Open.
  DirectoryHead Read(std::int32_t b);

  // The first block (1-based) whose time range holds t, found by bisection
  // over the directories (in a file whose blocks follow in time, as a
  // recorder writes them; where they do not, one that holds t, or failing
  // that every directory is looked at in turn); 0 when none does. *head is
  // then that block's header.
  std::int32_t FindBlockAt(DateTime t, DirectoryHead* head);

  // Directory headers read so far.
  std::int64_t reads() const { return reads_; }
  // Whether a header could not be read whole (its fields then read as zero).
  bool failed() const { return failed_; }

  // Bytes of a header read: directory offsets 4 to 23, the time stamps, the
  // type byte and every layout's camera masks.
  static constexpr std::int32_t kHeadLength = 20;

 private:
  using Head = std::array<std::uint8_t, kHeadLength>;
  std::int64_t DirectoryAt(std::int32_t b) const;
  Head ReadRaw(std::int32_t b);
  DirectoryHead Fields(const Head& raw) const;

  platform::FileSystem& fs_;
  std::unique_ptr<platform::File> file_;
  bool is20D_ = false;
  bool wide_ = false;  // the six-byte directory: masks of cameras 17 to 32 and 1 to 16
  std::int32_t blocks_ = 0;
  std::int64_t size_ = 0;
  DirectoryHead last_;
  std::int64_t reads_ = 0;
  bool failed_ = false;
};

// Whether a file of size bytes has a capture file's shape: whole blocks (at
// least 2), or whole blocks then a short last block of whole sectors of
// data and its directory (as the builder writes).
bool IsCaptureSize(bool is20D, std::int64_t size);

// Whether the regular file at path holds capture blocks, whatever its name
// says: its first block's directory (at a 60D's place and at a 20D's; in a
// file shorter than a block, the directory that ends it) has the header
// length byte a recorder writes and a type byte of that kind. False for
// anything that is not a regular file, and when it cannot be read.
bool HoldsCaptureBlocks(platform::FileSystem& fs, const std::string& path);

}  // namespace trimora::capture
