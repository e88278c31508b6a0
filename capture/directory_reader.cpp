#include "capture/directory_reader.h"

#include <algorithm>

namespace trimora::capture {
namespace {

// Directory offsets 4 to 23: the time stamps, the type byte and every
// layout's camera masks.
constexpr std::int32_t kHeadFrom = DirStartSeconds;
static_assert(TitledCameraMask == FourCameraMask &&
              FourCameraMask + 2 <= kHeadFrom + DirectoryReader::kHeadLength &&
              SixCameraMaskLow + 2 == kHeadFrom + DirectoryReader::kHeadLength);

}  // namespace

bool IsCaptureSize(bool is20D, std::int64_t size) {
  const std::int64_t tail = size % BlockSize;
  if (tail == 0) return size / BlockSize >= 2;
  const std::int64_t dir = Geometry(is20D).directorySize;
  return tail >= dir && (tail - dir) % SectorSize == 0;
}

bool HoldsCaptureBlocks(platform::FileSystem& fs, const std::string& path) {
  if (fs.KindOf(path) != platform::NameKind::RegularFile) return false;
  const std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (!file) return false;
  const std::int64_t size = file->Size();
  for (const bool is20D : {false, true}) {
    const KindGeometry& g = Geometry(is20D);
    const std::int64_t at = size >= BlockSize ? g.directoryOffset : size - g.directorySize;
    if (at < 0) continue;
    std::array<std::uint8_t, 2> field{};
    if (!file->Seek(at + DirHeaderLength) || file->Read(field) != field.size()) continue;
    static_assert(DirTypeByte == DirHeaderLength + 1);
    if (field[0] == DirHeaderLengthValue && IsValidTypeByte(is20D, field[1])) return true;
  }
  return false;
}

bool DirectoryReader::Open(const std::string& path) {
  file_ = fs_.OpenRead(path);
  if (!file_) return false;
  is20D_ = IsKind20D(path);
  size_ = file_->Size();
  if (size_ <= 0 || !IsCaptureSize(is20D_, size_)) return false;
  blocks_ = static_cast<std::int32_t>((size_ + BlockSize - 1) / BlockSize);
  // The first block's directory is asked for while the last one is read:
  // a listing needs both.
  ReadAhead(1, 1);
  const Head raw = ReadRaw(blocks_);
  const std::uint8_t type = raw[DirTypeByte - kHeadFrom];
  if (failed_ || !IsValidTypeByte(is20D_, type)) return false;
  wide_ = Is32CameraSource(is20D_, type);
  last_ = Fields(raw);
  return true;
}

std::int64_t DirectoryReader::DirectoryAt(std::int32_t b) const {
  const KindGeometry& g = Geometry(is20D_);
  if (b == blocks_ && size_ % BlockSize != 0) return size_ - g.directorySize;
  return BlockPosition(b - 1, g.directoryOffset);
}

void DirectoryReader::ReadAhead(std::int32_t first, std::int32_t last) {
  if (!file_) return;
  for (std::int32_t b = std::max(first, 1); b <= last && b <= blocks_; ++b)
    file_->ReadAhead(DirectoryAt(b), Geometry(is20D_).directorySize);
}

DirectoryReader::Head DirectoryReader::ReadRaw(std::int32_t b) {
  Head field{};
  const std::int64_t at = DirectoryAt(b) + kHeadFrom;
  ++reads_;
  const std::size_t got = file_->ReadsAt() ? file_->ReadAt(at, field) : file_->Seek(at) ? file_->Read(field) : 0;
  if (got != field.size()) failed_ = true;
  return field;
}

DirectoryHead DirectoryReader::Read(std::int32_t b) { return b == blocks_ ? last_ : Fields(ReadRaw(b)); }

DirectoryHead DirectoryReader::Fields(const Head& field) const {
  const std::span<const std::uint8_t> f(field);
  auto word = [&](std::int32_t dirOffset, int width) {
    return static_cast<std::uint32_t>(ReadBigEndian(f, dirOffset - kHeadFrom, width));
  };
  DirectoryHead h;
  h.startSeconds = ReadBigEndian(f, 0, 4);
  h.endSeconds = ReadBigEndian(f, DirEndSeconds - kHeadFrom, 4);
  h.typeByte = field[DirTypeByte - kHeadFrom];
  h.cameras = wide_ ? word(SixCameraMaskLow, 2) | word(SixCameraMaskHigh, 2) << 16 : word(FourCameraMask, 2);
  return h;
}

std::int32_t DirectoryReader::FindBlockAt(DateTime t, DirectoryHead* head) {
  auto holds = [&](const DirectoryHead& h) {
    return SecondsToDateTime(h.startSeconds) <= t && t <= SecondsToDateTime(h.endSeconds);
  };
  // The first block that ends at t or later.
  std::int32_t lo = 1, hi = blocks_;
  DirectoryHead found = last_;
  bool any = false;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const DirectoryHead h = Read(mid);
    if (t <= SecondsToDateTime(h.endSeconds)) {
      hi = mid;
      found = h;
      any = true;
    } else {
      lo = mid + 1;
    }
  }
  if (!any) found = Read(lo);
  if (holds(found)) {
    *head = found;
    return lo;
  }
  // Blocks out of time order: each directory in turn.
  ReadAhead(1, blocks_);
  for (std::int32_t b = 1; b <= blocks_; ++b) {
    const DirectoryHead h = Read(b);
    if (holds(h)) {
      *head = h;
      return b;
    }
  }
  return 0;
}

}  // namespace trimora::capture
