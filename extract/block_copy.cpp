// CopyBlockRange: a run of whole blocks, byte for byte, into a new file.
#include <algorithm>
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

// Copies one block from the source's position to the output's. The kernel
// copies what it can; the rest goes through buf, zero-filled where the read
// came up short. Sets *readShort / returns false on a short read / write.
bool CopyOneBlock(platform::FileSystem& fs, platform::File* in, platform::File& out, platform::Bytes& buf,
                  bool& kernelCopy, bool* readShort) {
  std::size_t done = 0;
  if (kernelCopy && in) {
    done = fs.CopyRange(*in, out, BlockSize);
    if (done == 0) kernelCopy = false;  // not possible here: read and write from now on
  }
  *readShort = false;
  if (done == static_cast<std::size_t>(BlockSize)) return true;
  std::span<std::uint8_t> rest(buf.data(), BlockSize - done);
  std::size_t got = in ? in->Read(rest) : 0;
  if (got < rest.size()) {
    *readShort = true;
    std::fill(rest.begin() + static_cast<std::ptrdiff_t>(got), rest.end(), std::uint8_t{0});
  }
  return out.Write(rest) == rest.size();
}

}  // namespace

SaveResult CopyBlockRange(capture::mdlFileProcessing& source, SaveFlags& flags, SaveView& view,
                          const std::string& Filename, const std::string& TargetFilename, std::int32_t SPoint,
                          std::int32_t EPoint) {
  SaveResult result;
  platform::FileSystem& fs = source.fs;
  const std::int32_t n = EPoint - SPoint + 1;

  // 1. An existing target goes first.
  RemoveExistingTarget(fs, TargetFilename, view);
  // 2. The source. One that vanished or cannot be read any more gives no
  // excerpt at all, rather than a file of zeros.
  source.OpenSource(Filename);
  // 3. The temporary file, in the target's folder.
  OutputFile output(fs, TargetFilename);
  if (!output.Create()) {
    source.CloseSource();
    return FailWriting(view, flags, result);
  }
  if (!source.gSourceHandle) return FailReading(view, flags, result, output);
  // 4. The start of block SPoint.
  source.SeekBlockPosition(SPoint - 1, 0);
  // 5. One buffer for every block.
  platform::Bytes buffer;
  try {
    buffer.assign(BlockSize, 0);
    bool kernelCopy = true;
    // 6. Block by block.
    for (std::int32_t i = 1; i <= n; ++i) {
      if (!flags.gSaveRunning) {  // 6.1 cancelled
        source.CloseSource();
        output.Discard();
        YieldIfOpen(view);
        result.outcome = SaveOutcome::Cancelled;
        return result;
      }
      bool readShort = false;
      bool written = CopyOneBlock(fs, source.gSourceHandle.get(), output.file(), buffer, kernelCopy, &readShort);
      if (readShort) {  // 6.2
        ++result.readErrors;
        if (view.IsOpen()) view.ShowMessage(kErrorReadingMessage);
        // A read that stopped early left the source short of the next block.
        source.SeekBlockPosition(SPoint - 1 + i, 0);
      }
      if (!written) {  // 6.3: a full disk ends the copy
        source.CloseSource();
        return FailWriting(view, flags, result, &output);
      }
      if (i % kWritebackBlocks == 0)
        output.file().StartWriteback(std::int64_t{i - kWritebackBlocks} * BlockSize,
                                     std::int64_t{kWritebackBlocks} * BlockSize);
      ReportBlockDone(view, i, n, 95.0);  // 6.4, 6.5
    }
  } catch (const std::exception&) {
    source.CloseSource();
    output.Discard();
    flags.gSaveRunning = false;
    result.outcome = SaveOutcome::Failed;
    return result;
  }
  // 7. Flushed, closed and moved into place before it is reported done.
  if (view.IsOpen()) view.SetWaitPointer(true);
  source.CloseSource();
  if (!output.Commit()) {
    if (view.IsOpen()) view.SetWaitPointer(false);
    return FailWriting(view, flags, result);
  }
  ReportDone(view, flags);
  result.outcome = SaveOutcome::Done;
  return result;
}

}  // namespace trimora::extract
