// WriteSelectedCameras: the images of the selected cameras, re-packed into a
// new capture file through clsCreate60D.
#include <algorithm>
#include <exception>
#include <limits>
#include <span>

#include "capture/create60d.h"
#include "extract/engines.h"
#include "extract/output_file.h"
#include "extract/progress.h"
#include "extract/range_check.h"

namespace trimora::extract {

using namespace capture;

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// Byte ranges of one source block's data area. A range the source could not
// deliver in full is reported as such, so that the image it belongs to is
// left out rather than written with bytes the recorder never wrote. In
// WholeBlock mode the data area is read once per block and ranges are views
// into it; in PerImage mode each range is read into the caller's buffer.
class BlockData {
 public:
  BlockData(mdlFileProcessing& src, ReadMode mode, std::int32_t dataSize)
      : src_(src), mode_(mode), dataSize_(dataSize) {}

  void Start(std::int32_t block0) {
    block_ = block0;
    short_ = false;
    loaded_ = false;
    valid_ = 0;
  }
  bool ReadShort() const { return short_; }
  bool Owns(ByteSpan s) const { return !block_buf_.empty() && s.data() >= block_buf_.data() &&
                                       s.data() < block_buf_.data() + block_buf_.size(); }

  // n bytes at block offset off into *out; false when the source could not
  // deliver them all. The caller has checked that they lie in the data area.
  bool Read(std::int64_t off, std::int32_t n, platform::Bytes& scratch, ByteSpan* out) {
    if (mode_ == ReadMode::WholeBlock) {
      if (!loaded_) Load();
      *out = ByteSpan(block_buf_).subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(n));
      return off + n <= valid_;
    }
    scratch.assign(static_cast<std::size_t>(n), 0);
    *out = scratch;
    return ReadInto(off, scratch) == scratch.size();
  }

 private:
  void Load() {
    block_buf_.resize(static_cast<std::size_t>(dataSize_));
    valid_ = static_cast<std::int64_t>(ReadInto(0, block_buf_));
    loaded_ = true;
  }
  std::size_t ReadInto(std::int64_t off, std::span<std::uint8_t> out) {
    std::size_t got = 0;
    platform::File* f = src_.gSourceHandle.get();
    if (f && f->Seek(BlockPosition(block_, 0) + off)) got = f->Read(out);
    if (got < out.size()) {
      short_ = true;
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
    }
    return got;
  }

  mdlFileProcessing& src_;
  ReadMode mode_;
  std::int32_t dataSize_;
  std::int32_t block_ = 0;
  bool short_ = false;
  bool loaded_ = false;
  std::int64_t valid_ = 0;  // bytes of the data area read, in WholeBlock mode
  platform::Bytes block_buf_;
};

// The last image handed to the builder, repeated for the audio of
// unselected cameras. Its bytes live in the block buffer until the next
// block is loaded, then in stash.
struct LastImage {
  bool written = false;
  ByteSpan image;
  platform::Bytes stash;
  std::int16_t flags = 0;
  std::string title, text;
  std::int32_t seconds = 0, camera = 0;
};

class Writer {
 public:
  Writer(mdlFileProcessing& src, ImageTables& t, std::uint32_t cameraMaskLow, ReadMode mode, std::int32_t SPoint)
      : src_(src), t_(t), mask_(cameraMaskLow), geo_(Geometry(src.gIs20D)), data_(src, mode, geo_.directoryOffset),
        spoint_(SPoint) {}

  // All images of block b. False when the builder failed to write.
  bool WriteBlock(clsCreate60D& out, std::int32_t b, SaveResult& result) {
    if (last_.written && data_.Owns(last_.image)) {
      last_.stash.assign(last_.image.begin(), last_.image.end());
      last_.image = last_.stash;
    }
    data_.Start(spoint_ + b - 2);
    if (t_.gDirectoryDamaged[b]) ++result.damagedBlocks;
    for (std::int32_t i = 1; i <= t_.gImageCount[b]; ++i) {
      if (!WriteImage(out, b, i, result)) return false;
    }
    return true;
  }
  bool BlockReadShort(std::int32_t b) const { return t_.gDirectoryShort[b] || data_.ReadShort(); }
  // The tables now hold the blocks from source block first on (row 1).
  void StartWindow(std::int32_t first) { spoint_ = first; }

 private:
  bool Selected(std::int32_t camera) const {
    return camera >= 0 && camera <= 15 && (mask_ >> camera & 1u) != 0;
  }

  bool WriteImage(clsCreate60D& out, std::int32_t b, std::int32_t i, SaveResult& result) {
    const std::int32_t C = t_.gImageCamera[b][i];
    const bool six = t_.layout == DirectoryLayout::SixByte;
    std::int32_t A = six ? 0 : t_.gImageAudioSectors[b][i];
    if (six) t_.gImageAudioSectors[b][i] = 0;
    ImageSpan span;
    const bool spanOk = GetImageSpan(t_, src_.gIs20D, b, i, span);

    // An unselected camera: only its audio, on a repeat of the last image.
    if (!Selected(C)) {
      if (six || A == 0 || !last_.written) return true;
      const std::int64_t audioAt = span.end - std::int64_t{A} * SectorSize;
      // A repeat of a large image with this audio may fit no block at all.
      if (!spanOk || audioAt < span.begin || !FitsEmptyBlock(static_cast<std::int64_t>(last_.image.size()), A, src_.gIs20D)) {
        ++result.damagedImages;
        return true;
      }
      ByteSpan audio;
      if (!data_.Read(audioAt, A * SectorSize, audio_buf_, &audio)) return Unread(result);
      out.AddDataTo60DFile(last_.image, 0, static_cast<std::int32_t>(last_.image.size()), last_.flags,
                           last_.title, last_.text, last_.seconds, last_.camera, A, audio);
      return !out.WriteFailed();
    }
    if (!spanOk) {
      ++result.damagedImages;
      return true;
    }
    // The image length from its header (the span holds at least a sector,
    // so the header lies inside the data area).
    ByteSpan header;
    if (!data_.Read(span.begin, geo_.imageHeaderSize, header_buf_, &header)) return Unread(result);
    const std::int64_t L = ImageLengthFromHeader(header, src_.gIs20D);
    if (!Fits(span.begin, L, geo_.directoryOffset) || !FitsEmptyBlock(L, A, src_.gIs20D)) {
      ++result.damagedImages;
      return true;
    }
    // Title, text and time stamp.
    std::string title, text;
    std::int64_t seconds = 0;
    const std::int32_t T = t_.gImageTextSectors[b][i];
    switch (t_.layout) {
      case DirectoryLayout::FourByte: {
        const std::int64_t at = span.end - (std::int64_t{T} + A) * SectorSize - TrailerSize;
        const std::int32_t len = T != 0 ? TrailerSize + SectorSize : TrailerSize;
        if (at < span.begin) {
          ++result.damagedImages;
          return true;
        }
        ByteSpan trailer;
        if (!data_.Read(at, len, trailer_buf_, &trailer)) return Unread(result);
        title = ReadZeroTerminatedText(trailer, TrailerTitle);
        auto& titles = t_.gImageTitles[b];
        if (titles.size() <= static_cast<std::size_t>(i)) titles.resize(static_cast<std::size_t>(i) + 1);
        titles[i] = title;
        seconds = ReadBigEndian(trailer, TrailerSeconds, 4);
        if (T != 0 && ReadBigEndian(trailer, TrailerSize, 4) == TextTag) {
          std::int32_t count = ReadBigEndian(trailer, TrailerSize + TextLengthField, 4);
          text = ReadCountedText(trailer, TrailerSize + TextStart, count);
        }
        break;
      }
      case DirectoryLayout::SixByte:
        seconds = std::int64_t{t_.gImageTimeOffset[b][i]} + BlockStart(b);
        title = "Camera " + std::to_string(C + 1);
        break;
      case DirectoryLayout::Titled:
        if (T != 0) {
          const std::int64_t at = span.end - SectorSize;  // the last sector before the next image
          ByteSpan sector;
          if (!data_.Read(at, SectorSize, trailer_buf_, &sector)) return Unread(result);
          if (ReadBigEndian(sector, 0, 4) == TextTag) {
            std::int32_t count = ReadBigEndian(sector, TextLengthField, 4);
            text = ReadCountedText(sector, TextStart, count);
          }
        }
        seconds = std::int64_t{t_.gImageTimeOffset[b][i]} + BlockStart(b);
        title = t_.gImageTitles[b][C + 1];
        break;
      case DirectoryLayout::None:
        return true;
    }
    if (seconds > std::numeric_limits<std::int32_t>::max()) {  // not a time stamp a file can hold
      ++result.damagedImages;
      return true;
    }
    // The image and its audio, both read in full.
    ByteSpan image, audio = zero_;
    if (!data_.Read(span.begin, static_cast<std::int32_t>(L), image_buf_, &image)) return Unread(result);
    if (A != 0 && !data_.Read(span.end - std::int64_t{A} * SectorSize, A * SectorSize, audio_buf_, &audio))
      return Unread(result);
    title = TrimBlanks(title);
    out.AddDataTo60DFile(image, 0, static_cast<std::int32_t>(L), t_.gImageFlags[b][i], title, text,
                         static_cast<std::int32_t>(seconds), C, A, audio);
    if (out.WriteFailed()) return false;
    // Remembered for the audio of unselected cameras.
    if (image.data() == image_buf_.data()) {
      std::swap(image_buf_, last_.stash);
      image = last_.stash;
    }
    last_.written = true;
    last_.image = image;
    last_.flags = t_.gImageFlags[b][i];
    last_.title = title;
    last_.text = text;
    last_.seconds = static_cast<std::int32_t>(seconds);
    last_.camera = C;
    return true;
  }

  // An image left out because the source could not deliver it in full.
  static bool Unread(SaveResult& result) {
    ++result.unreadImages;
    return true;
  }

  std::int64_t BlockStart(std::int32_t b) const {
    const auto k = static_cast<std::size_t>(spoint_ + b - 1);
    return k < src_.gBlockStartSeconds.size() ? src_.gBlockStartSeconds[k] : 0;
  }

  mdlFileProcessing& src_;
  ImageTables& t_;
  std::uint32_t mask_;  // bit c: camera c (0..15) selected
  const KindGeometry& geo_;
  BlockData data_;
  std::int32_t spoint_;  // the source block of the tables' row 1
  LastImage last_;
  platform::Bytes header_buf_, trailer_buf_, image_buf_, audio_buf_;
  const std::uint8_t zero_[1] = {0};
};

}  // namespace

SaveResult WriteSelectedCameras(mdlFileProcessing& source, ImageTables& tables, std::uint32_t cameraMaskLow,
                                const CancelToken& cancel, ExcerptProgress& progress, const std::string& Filename,
                                const std::string& TargetFilename, std::int32_t SPoint, std::int32_t EPoint,
                                const EngineOptions& options, ReadMode mode) {
  SaveResult result;
  const std::int32_t n = EPoint - SPoint + 1;
  const double to = options.progressTo < 0 ? 97.0 : options.progressTo;

  // The builder writes into the output file, which keeps no name of the
  // target's until it is complete.
  OutputFile output(source.fs, TargetFilename, options);
  if (const platform::Error failed = output.Create()) {
    result.error = failed;
    return Fail(progress, cancel, result, output.Message(failed));
  }
  clsCreate60D builder(source.fs);
  builder.Create60DFile(output.file(), source.gIs20D);
  // A source that vanished or cannot be read gives no excerpt.
  source.OpenSource(Filename);
  if (!source.gSourceHandle) {
    ++result.readErrors;
    result.error = source.fs.LastError();
    return Fail(progress, cancel, result, kErrorReadingMessage);
  }
  const std::int32_t window = tables.window;
  if (window > 0) {
    // The video standard of the range is that of its last directory that
    // can be read in full, as when the whole range is indexed first.
    for (std::int32_t b = EPoint; b >= SPoint; --b) {
      IndexOpenBlockImages(source, tables, b, b);
      if (!tables.gDirectoryShort[1]) break;
    }
  }
  if (!tables.gVideoNotPAL) builder.SetVideoStandardToPAL(true);
  // One title per image for the four-byte directory.
  if (window == 0 && tables.layout == DirectoryLayout::FourByte)
    tables.gImageTitles.assign(static_cast<std::size_t>(n) + 1, {});

  try {
    Writer writer(source, tables, cameraMaskLow, mode, SPoint);
    for (std::int32_t b = 1; b <= n && (window > 0 || b <= tables.blocks); ++b) {
      if (cancel.Cancelled()) {
        source.CloseSource();
        builder.Close60dFile();  // lets go of the output before it goes
        output.Discard();
        YieldIfOpen(progress);
        result.outcome = SaveOutcome::Cancelled;
        return result;
      }
      // The tables' row of block b: itself, or its place in its window.
      std::int32_t row = b;
      if (window > 0) {
        row = (b - 1) % window + 1;
        if (row == 1) {
          const std::int32_t first = SPoint + b - 1;
          IndexOpenBlockImages(source, tables, first, std::min(first + window - 1, EPoint));
          writer.StartWindow(first);
        }
      }
      if (!writer.WriteBlock(builder, row, result)) {
        source.CloseSource();
        result.error = output.error();
        return Fail(progress, cancel, result, kErrorWritingMessage);
      }
      if (writer.BlockReadShort(row)) {
        ++result.readErrors;
        if (!result.error) result.error = ShortRead(source, Filename);
        if (progress.IsOpen()) progress.Message(kErrorReadingMessage);
      }
      ReportBlockDone(progress, b, n, options.progressFrom, to);
    }
  } catch (const std::exception& e) {
    source.CloseSource();
    return Fail(progress, cancel, result, std::string("File saving has failed: ") + e.what());
  }
  // The last block written and flushed, then the file named.
  source.CloseSource();
  builder.Close60dFile();
  if (builder.WriteFailed()) {
    result.error = output.error();
    return Fail(progress, cancel, result, kErrorWritingMessage);
  }
  const auto size = static_cast<std::int64_t>(builder.GetCurrentFileSize());
  result.blocksWritten = static_cast<std::int32_t>((size + BlockSize - 1) / BlockSize);
  if (size == 0) {
    // Every selected image was damaged or unreadable: no excerpt to name.
    output.Discard();
    const std::string damage = DamageMessage(result);
    if (!damage.empty() && progress.IsOpen()) progress.Message(damage);
    return Fail(progress, cancel, result, kNothingSavedMessage);
  }
  if (const platform::Error failed = output.Commit()) {
    result.error = failed;
    return Fail(progress, cancel, result, output.Message(failed));
  }
  const std::string damage = DamageMessage(result);
  if (!damage.empty() && progress.IsOpen()) progress.Message(damage);
  ReportCompleted(progress, cancel, n, result);
  return result;
}

}  // namespace trimora::extract
