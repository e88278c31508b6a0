// clsCreate60D builds a new capture file image by image: it packs the images
// into blocks in memory, keeps each block's four-byte directory, and writes a
// block (data area and directory) whenever it is full and when the file is
// closed. One object builds exactly one file.
//
// Writes are checked: a failed or short write, a failed flush to disk or a
// failed close makes WriteFailed() true for good; the builder then writes
// nothing more, and the caller reports the failure and removes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "capture/format.h"
#include "platform/files.h"

namespace trimora::capture {

class clsCreate60D {
 public:
  explicit clsCreate60D(platform::FileSystem& fs);
  ~clsCreate60D();  // closes a file still open, as Close60dFile
  clsCreate60D(const clsCreate60D&) = delete;
  clsCreate60D& operator=(const clsCreate60D&) = delete;

  // Appends one image. Does nothing when no file is open or a write failed.
  // Throws std::invalid_argument / std::out_of_range for inputs outside their
  // ranges: Title above 48 or atmText above 500 characters, CameraNumber
  // outside 0..15, Flags outside 0..3, AudioSectNum outside 0..31, Seconds
  // negative, ImageSize negative, StartPosition + ImageSize beyond Image,
  // AudioArr shorter than AudioSectNum * 512 bytes, or an image (with its
  // audio) that would not pass the room test even in an empty block. Title
  // and atmText are byte strings.
  void AddDataTo60DFile(std::span<const std::uint8_t> Image, std::int32_t StartPosition, std::int32_t ImageSize,
                        std::int16_t Flags, const std::string& Title, const std::string& atmText,
                        std::int32_t Seconds, std::int32_t CameraNumber, std::int32_t AudioSectNum,
                        std::span<const std::uint8_t> AudioArr);
  // Writes the last block, flushes the file to disk and closes it.
  void Close60dFile();
  bool FileIsReady() const { return mFileReady; }
  // Creates (replacing) Filename for a 20D file when is20D, else a 60D file.
  bool Create60DFile(const std::string& Filename, bool is20D);
  // Builds into file, which the caller opened and keeps: Close60dFile
  // flushes it to disk but leaves it open.
  bool Create60DFile(platform::File& file, bool is20D);
  void SetVideoStandardToPAL(bool vsPAL) { mIsPAL = vsPAL; }
  double GetCurrentFileSize() const { return mFileSize; }

  // True once any write, flush or close of the file failed.
  bool WriteFailed() const { return mWriteFailed; }

 private:
  static std::int32_t BytesToSectors(std::int32_t bytes) { return bytes / SectorSize; }
  void StartFile(bool is20D);
  void ResetDirectory();
  void ClearDirectoryEntry();
  void AppendDirectoryEntry();
  void ResetBlockData();
  void StartNewBlock();
  void BuildDirectoryHeader();
  void FlushBlock();
  void FlushLastBlock();
  void WriteBlock(std::int32_t directoryOffset);
  void WriteAt(std::int64_t position, std::span<const std::uint8_t> bytes);

  platform::FileSystem& fs_;
  bool mFileReady = false;
  bool mIs20D = false;
  std::unique_ptr<platform::File> mOwnedFile;
  platform::File* mFileHandle = nullptr;
  bool mIsPAL = false;
  std::int32_t mBlockIndex = 0;
  std::int32_t mBlockSequence = 0;
  std::int32_t mRecordCount = 0;
  std::int32_t mMinSeconds = 0;
  std::int32_t mMaxSeconds = 0;
  std::int32_t mCameraMask = 0;
  std::int32_t mFlag1Mask = 0, mFlag2Mask = 0, mFlag3Mask = 0;
  std::int32_t mTextMask = 0;
  std::uint8_t mEntry[4] = {};
  platform::Bytes mDirectory;
  std::int32_t mDirectoryPos = 0;
  platform::Bytes mData;
  std::int32_t mDataLength = 0;
  std::uint8_t mTrailerTemplate[TrailerSize] = {};
  double mFileSize = 0;
  bool mWriteFailed = false;
};

}  // namespace trimora::capture
