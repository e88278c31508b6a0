#include "disc/iso_image.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <vector>

#include "evidence/sha256.h"

namespace trimora::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kDescriptorAt = 16 * kIsoSector;
constexpr int kMaxDepth = 64;             // folders below the root
constexpr std::size_t kMaxEntries = 1 << 20;  // in the whole image
constexpr std::int64_t kMaxFolderBytes = 64 << 20;
constexpr std::size_t kHashChunk = 1 << 20;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads [offset, offset + n) of the image in full into *out.
bool ReadRange(platform::File& image, std::int64_t offset, std::int64_t n, Bytes* out) {
  out->assign(static_cast<std::size_t>(n), 0);
  if (!image.Seek(offset)) return false;
  std::size_t done = 0;
  while (done < out->size()) {
    const std::size_t got = image.Read({out->data() + done, out->size() - done});
    if (got == 0) return false;
    done += got;
  }
  return true;
}

struct Reader {
  platform::File& image;
  std::int64_t size;
  std::map<std::string, ImageEntry>* entries;
  std::string why;
  std::set<std::int64_t> visited;  // folders' extents: a loop ends the read

  // The extent [sector, sector + bytes) lies inside the image.
  bool Inside(std::int64_t sector, std::int64_t bytes) const {
    const std::int64_t at = sector * kIsoSector;
    return bytes >= 0 && at <= size && bytes <= size - at;
  }

  // The Rock Ridge name (NM) and file type (PX) of a record's system use
  // area, following continuation areas (CE). False on a damaged area.
  bool SystemUse(const std::uint8_t* p, std::size_t n, std::string* name, bool* other, int hops = 0) {
    Bytes more;
    std::size_t i = 0;
    while (i + 4 <= n) {
      const std::size_t length = p[i + 2];
      if (length < 4 || length > n - i) return length == 0;  // padding ends the area
      const std::uint8_t* e = p + i;
      if (e[0] == 'N' && e[1] == 'M' && length >= 5) {
        if ((e[4] & 0x06) == 0) name->append(reinterpret_cast<const char*>(e + 5), length - 5);
      } else if (e[0] == 'P' && e[1] == 'X' && length >= 12) {
        const std::uint32_t mode = Le32(e + 4);
        *other = !S_ISREG(mode) && !S_ISDIR(mode);
      } else if (e[0] == 'C' && e[1] == 'E' && length >= 28) {
        const std::int64_t sector = Le32(e + 4), offset = Le32(e + 12), bytes = Le32(e + 20);
        if (hops > 16 || !Inside(sector, offset + bytes) || !ReadRange(image, sector * kIsoSector + offset, bytes, &more))
          return false;
      } else if (e[0] == 'S' && e[1] == 'T') {
        break;
      }
      i += length;
    }
    return more.empty() || SystemUse(more.data(), more.size(), name, other, hops + 1);
  }

  bool Fail(const std::string& words) {
    why = words;
    return false;
  }

  bool HashFile(const std::vector<std::pair<std::int64_t, std::int64_t>>& extents, ImageEntry* entry) {
    evidence::Sha256 hash;
    Bytes chunk;
    for (const auto& [sector, bytes] : extents) {
      for (std::int64_t done = 0; done < bytes;) {
        const std::int64_t n = std::min<std::int64_t>(bytes - done, kHashChunk);
        if (!ReadRange(image, sector * kIsoSector + done, n, &chunk)) return Fail("a file of the image cannot be read");
        hash.Update(chunk);
        done += n;
      }
      entry->size += bytes;
    }
    entry->sha256 = evidence::HexText(hash.Final());
    return true;
  }

  bool Folder(std::int64_t sector, std::int64_t bytes, const std::string& path, int depth) {
    if (depth > kMaxDepth) return Fail("its folders nest deeper than " + std::to_string(kMaxDepth));
    if (!Inside(sector, bytes) || bytes > kMaxFolderBytes) return Fail("a folder lies outside the image");
    if (!visited.insert(sector).second) return Fail("a folder of the image holds itself");
    Bytes records;
    if (!ReadRange(image, sector * kIsoSector, bytes, &records)) return Fail("a folder of the image cannot be read");
    // The parts of a file larger than one extent, gathered until its last.
    std::vector<std::pair<std::int64_t, std::int64_t>> extents;
    std::size_t i = 0;
    int index = 0;
    while (i < records.size()) {
      const std::size_t length = records[i];
      if (length == 0) {  // the rest of this sector is empty: records never cross sectors
        i = (i / kIsoSector + 1) * kIsoSector;
        continue;
      }
      if (length < 34 || length > records.size() - i) return Fail("a folder record of the image is damaged");
      const std::uint8_t* r = records.data() + i;
      const std::size_t idLength = r[32];
      if (33 + idLength > length) return Fail("a folder record of the image is damaged");
      const std::int64_t extent = Le32(r + 2), dataLength = Le32(r + 10);
      const std::uint8_t flags = r[25];
      const std::size_t suAt = 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
      i += length;
      if (index++ < 2) continue;  // "." and ".."
      std::string name;
      bool other = false;
      if (suAt < length && !SystemUse(r + suAt, length - suAt, &name, &other))
        return Fail("the Rock Ridge entries of a name are damaged");
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos)
        return Fail("a name of the image carries no usable Rock Ridge name");
      const std::string child = path.empty() ? name : path + "/" + name;
      if (entries->size() >= kMaxEntries) return Fail("the image holds too many entries");
      if (!Inside(extent, dataLength)) return Fail("the extent of " + child + " lies outside the image");
      ImageEntry entry;
      if (flags & 0x02) {
        entry.kind = ImageEntry::Kind::Folder;
        if (!entries->emplace(child, entry).second) return Fail(child + " is in the image twice");
        if (!Folder(extent, dataLength, child, depth + 1)) return false;
        continue;
      }
      extents.emplace_back(extent, dataLength);
      if (flags & 0x80) continue;  // more extents of this file follow
      if (other) {
        entry.kind = ImageEntry::Kind::Other;
      } else if (!HashFile(extents, &entry)) {
        return false;
      }
      extents.clear();
      if (!entries->emplace(child, entry).second) return Fail(child + " is in the image twice");
    }
    if (!extents.empty()) return Fail("a file of the image ends without its last part");
    return true;
  }
};

}  // namespace

std::optional<std::map<std::string, ImageEntry>> ReadImage(platform::File& image, std::string* why) {
  const std::int64_t size = image.Size();
  if (size < 0) {
    *why = "its size cannot be read";
    return std::nullopt;
  }
  if (size < kIsoSmallest || size % kIsoSector != 0) {
    *why = "it holds " + std::to_string(size) + " bytes, which no ISO 9660 image does";
    return std::nullopt;
  }
  Bytes descriptor;
  if (!ReadRange(image, kDescriptorAt, kIsoSector, &descriptor)) {
    *why = "its volume descriptor cannot be read";
    return std::nullopt;
  }
  if (descriptor[0] != 1 || std::memcmp(descriptor.data() + 1, "CD001", 5) != 0 || descriptor[6] != 1 ||
      descriptor[156] < 34 || (descriptor[128] | (descriptor[129] << 8)) != kIsoSector) {
    *why = "it carries no ISO 9660 volume descriptor";
    return std::nullopt;
  }
  std::map<std::string, ImageEntry> entries;
  Reader reader{image, size, &entries, "", {}};
  const std::uint8_t* root = descriptor.data() + 156;
  if (!reader.Folder(Le32(root + 2), Le32(root + 10), "", 0)) {
    *why = reader.why;
    return std::nullopt;
  }
  return entries;
}

std::string FileSha256(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> f = fs.OpenRead(path);
  if (!f) return "";
  const std::int64_t size = f->Size();
  evidence::Sha256 hash;
  Bytes chunk(kHashChunk);
  std::int64_t done = 0;
  for (;;) {
    const std::size_t got = f->Read(chunk);
    if (got == 0) break;
    hash.Update({chunk.data(), got});
    done += static_cast<std::int64_t>(got);
  }
  if (done != size || f->LastError()) return "";
  return evidence::HexText(hash.Final());
}

}  // namespace trimora::disc
