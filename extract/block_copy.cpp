// CopyBlockRange: a run of whole blocks, byte for byte, into a new file.
#include <exception>
#include <memory>

#include "extract/engines.h"
#include "extract/output_file.h"
#include "extract/progress.h"

namespace trimora::extract {

namespace {

using capture::BlockSize;

// Every this many blocks the copied blocks are handed to the device, so that
// the final flush does not write the whole excerpt at once.
constexpr std::int32_t kWritebackBlocks = 8;

enum class BlockCopy { Whole, ReadShort, WriteFailed };

// Copies one block from the source's position to the output's, which stands
// at outAt. The kernel copies what it can; the rest goes through buf. A
// block the source cannot deliver in full is taken out of the output again,
// so that the output only ever holds whole blocks the recorder wrote. A
// whole block is then handed to the output's sink, read back from the file.
BlockCopy CopyOneBlock(platform::FileSystem& fs, platform::File* in, OutputFile& output, std::int64_t outAt,
                       platform::Bytes& buf, bool& kernelCopy) {
  platform::File& out = output.direct();
  std::size_t done = 0;
  if (kernelCopy && in) {
    done = fs.CopyRange(*in, out, BlockSize);
    if (done == 0) kernelCopy = false;  // not possible here: read and write from now on
  }
  if (done < static_cast<std::size_t>(BlockSize)) {
    std::span<std::uint8_t> rest(buf.data(), BlockSize - done);
    const std::size_t got = in ? in->Read(rest) : 0;
    if (got < rest.size()) {
      if (done > 0 && !(out.Seek(outAt) && out.Truncate(outAt))) return BlockCopy::WriteFailed;
      return BlockCopy::ReadShort;
    }
    if (out.Write(rest) != rest.size()) return BlockCopy::WriteFailed;
  }
  return output.HandOn(outAt, BlockSize) ? BlockCopy::Whole : BlockCopy::WriteFailed;
}

}  // namespace

SaveResult CopyBlockRange(capture::mdlFileProcessing& source, const CancelToken& cancel, ExcerptProgress& progress,
                          const std::string& Filename, const std::string& TargetFilename, std::int32_t SPoint,
                          std::int32_t EPoint, const EngineOptions& options) {
  SaveResult result;
  platform::FileSystem& fs = source.fs;
  const std::int32_t n = EPoint - SPoint + 1;
  const double to = options.progressTo < 0 ? 95.0 : options.progressTo;

  // The source first: one that vanished or cannot be read any more gives no
  // excerpt at all, rather than a file of zeros.
  source.OpenSource(Filename);
  const platform::Error opened = source.gSourceHandle ? platform::Error{} : fs.LastError();
  OutputFile output(fs, TargetFilename, options);
  if (const platform::Error failed = output.Create()) {
    source.CloseSource();
    result.error = failed;
    return Fail(progress, cancel, result, output.Message(failed));
  }
  if (!source.gSourceHandle) {
    ++result.readErrors;
    result.error = opened;
    return Fail(progress, cancel, result, kErrorReadingMessage);
  }
  source.SeekBlockPosition(SPoint - 1, 0);
  platform::Bytes buffer;
  try {
    buffer.assign(BlockSize, 0);
    bool kernelCopy = true;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (cancel.Cancelled()) {
        source.CloseSource();
        output.Discard();
        YieldIfOpen(progress);
        result.outcome = SaveOutcome::Cancelled;
        return result;
      }
      const std::int64_t outAt = std::int64_t{result.blocksWritten} * BlockSize;
      switch (CopyOneBlock(fs, source.gSourceHandle.get(), output, outAt, buffer, kernelCopy)) {
        case BlockCopy::Whole:
          ++result.blocksWritten;
          if (result.blocksWritten % kWritebackBlocks == 0)
            output.file().StartWriteback(std::int64_t{result.blocksWritten - kWritebackBlocks} * BlockSize,
                                         std::int64_t{kWritebackBlocks} * BlockSize);
          break;
        case BlockCopy::ReadShort:
          // Left out and reported; the next block is read from its own start.
          ++result.readErrors;
          if (!result.error) result.error = ShortRead(source, Filename);
          if (progress.IsOpen()) progress.Message(kErrorReadingMessage);
          source.SeekBlockPosition(SPoint - 1 + i, 0);
          break;
        case BlockCopy::WriteFailed:
          // A full disk or a failing device ends the copy.
          source.CloseSource();
          result.error = output.error();
          return Fail(progress, cancel, result, kErrorWritingMessage);
      }
      ReportBlockDone(progress, i, n, options.progressFrom, to);
    }
  } catch (const std::exception& e) {
    source.CloseSource();
    output.Discard();
    return Fail(progress, cancel, result, std::string("File saving has failed: ") + e.what());
  }
  source.CloseSource();
  if (result.blocksWritten == 0) {
    // Not one block could be read: there is no excerpt to name. Each block
    // has had its message already.
    output.Discard();
    cancel.Ended();
    result.outcome = SaveOutcome::Failed;
    result.message = kErrorReadingMessage;
    return result;
  }
  // Flushed and named before it is reported complete.
  if (progress.IsOpen()) progress.SetWaitPointer(true);
  if (const platform::Error failed = output.Commit()) {
    if (progress.IsOpen()) progress.SetWaitPointer(false);
    result.error = failed;
    return Fail(progress, cancel, result, output.Message(failed));
  }
  ReportCompleted(progress, cancel, n, result);
  return result;
}

}  // namespace trimora::extract
