#include "capture/create60d.h"

#include <algorithm>
#include <stdexcept>

#include "capture/codecs.h"

namespace trimora::capture {
namespace {

// An image ending at this byte of its last sector or later has its trailer
// in the sector after.
constexpr std::int32_t kTrailerSpill = SectorSize - TrailerSize;  // 456

}  // namespace

clsCreate60D::clsCreate60D(platform::FileSystem& fs) : fs_(fs) {
  mFileReady = false;
  mBlockIndex = 0;
  mRecordCount = 0;
  mIsPAL = false;
  StartNewBlock();
}

clsCreate60D::~clsCreate60D() {
  if (!mFileReady) return;
  try {
    Close60dFile();
  } catch (...) {
    // Nothing here can throw for accepted inputs; a destructor must not.
  }
}

void clsCreate60D::StartFile(bool is20D) {
  // A second file starts from the constructed state.
  if (mFileReady) Close60dFile();
  mWriteFailed = false;
  mBlockIndex = 0;
  mBlockSequence = 0;
  mIs20D = is20D;
  StartNewBlock();  // nothing to flush: sizes the directory for the kind
  mFileSize = 0;
}

bool clsCreate60D::Create60DFile(const std::string& Filename, bool is20D) {
  StartFile(is20D);
  mOwnedFile = fs_.CreateReplace(Filename);
  mFileHandle = mOwnedFile.get();
  mFileReady = mFileHandle != nullptr;
  return mFileReady;
}

bool clsCreate60D::Create60DFile(platform::File& file, bool is20D) {
  StartFile(is20D);
  mFileHandle = &file;
  mFileReady = true;
  return true;
}

void clsCreate60D::AddDataTo60DFile(std::span<const std::uint8_t> Image, std::int32_t StartPosition,
                                    std::int32_t ImageSize, std::int16_t Flags, const std::string& Title,
                                    const std::string& atmText, std::int32_t Seconds, std::int32_t CameraNumber,
                                    std::int32_t AudioSectNum, std::span<const std::uint8_t> AudioArr) {
  const KindGeometry& g = Geometry(mIs20D);

  // Every check comes before the first change.
  if (Title.size() > static_cast<std::size_t>(TrailerTitleMax))
    throw std::invalid_argument("AddDataTo60DFile: Title longer than 48 characters");
  if (atmText.size() > static_cast<std::size_t>(MaxTextLength))
    throw std::invalid_argument("AddDataTo60DFile: atmText longer than 500 characters");
  if (CameraNumber < 0 || CameraNumber > 15) throw std::out_of_range("AddDataTo60DFile: CameraNumber outside 0..15");
  if (Flags < 0 || Flags > 3) throw std::out_of_range("AddDataTo60DFile: Flags outside 0..3");
  if (AudioSectNum < 0 || AudioSectNum > MaxAudioSectors)
    throw std::out_of_range("AddDataTo60DFile: AudioSectNum outside 0..31");
  if (Seconds < 0) throw std::out_of_range("AddDataTo60DFile: negative Seconds");
  if (ImageSize < 0) throw std::invalid_argument("AddDataTo60DFile: negative ImageSize");
  if (StartPosition < 0 || static_cast<std::int64_t>(StartPosition) + ImageSize > static_cast<std::int64_t>(Image.size()))
    throw std::out_of_range("AddDataTo60DFile: image beyond the end of Image");
  const std::int64_t audioBytes = static_cast<std::int64_t>(AudioSectNum) * SectorSize;
  if (static_cast<std::int64_t>(AudioArr.size()) < audioBytes)
    throw std::out_of_range("AddDataTo60DFile: AudioArr shorter than AudioSectNum sectors");
  if (!FitsEmptyBlock(ImageSize, AudioSectNum, mIs20D))
    throw std::invalid_argument("AddDataTo60DFile: image too large for one block");

  if (!mFileReady || mWriteFailed) return;

  // A full block goes to disk first: no room left before its directory, or
  // as many images as the directory lists.
  if (!FitsBlock(mDataLength, ImageSize, AudioSectNum, mIs20D) || mRecordCount >= g.maxImages) StartNewBlock();
  if (mWriteFailed) return;

  // The image's directory entry: its start sector, camera, text and audio
  // sector counts and flag value.
  ClearDirectoryEntry();
  WriteBigEndian(mEntry, 0, BytesToSectors(mDataLength) + g.sectorBias, 2);
  mEntry[FourEntryCamera.at] = FourEntryCamera.Put(static_cast<unsigned>(CameraNumber));
  if (!atmText.empty()) mEntry[FourEntryText.at] = FourEntryText.Put(1);
  if (AudioSectNum != 0) mEntry[FourEntryAudio.at] |= FourEntryAudio.Put(static_cast<unsigned>(AudioSectNum));
  if (Flags >= 1 && Flags <= 3) mEntry[FourEntryFlag.at] |= FourEntryFlag.Put(static_cast<unsigned>(Flags));
  AppendDirectoryEntry();

  // The block's time range and camera masks.
  mMinSeconds = std::min(mMinSeconds, Seconds);
  mMaxSeconds = std::max(mMaxSeconds, Seconds);
  const std::int32_t bit = 1 << CameraNumber;
  mCameraMask |= bit;
  if (Flags == 1) mFlag1Mask |= bit;
  if (Flags == 2) mFlag2Mask |= bit;
  if (Flags == 3) mFlag3Mask |= bit;
  if (!atmText.empty()) mTextMask |= bit;
  mRecordCount += 1;

  // The image bytes, then padding to the sector that takes the trailer.
  const auto image = Image.subspan(static_cast<std::size_t>(StartPosition), static_cast<std::size_t>(ImageSize));
  mData.resize(static_cast<std::size_t>(mDataLength));
  mData.insert(mData.end(), image.begin(), image.end());
  mDataLength += ImageSize;
  const std::int32_t r = mDataLength % SectorSize;
  mData.resize(static_cast<std::size_t>(mDataLength + (r < kTrailerSpill ? SectorSize : 2 * SectorSize) - r), 0);

  // The image trailer in the last 56 bytes of the padding.
  std::fill(std::begin(mTrailerTemplate), std::end(mTrailerTemplate), std::uint8_t{0});
  mTrailerTemplate[0] = 0x38;
  mTrailerTemplate[1] = 0x01;
  WriteBigEndian(mTrailerTemplate, TrailerSeconds, Seconds, 4);
  std::copy(Title.begin(), Title.end(), mTrailerTemplate + TrailerTitle);
  std::copy(std::begin(mTrailerTemplate), std::end(mTrailerTemplate), mData.end() - TrailerSize);
  mDataLength = static_cast<std::int32_t>(mData.size());

  // The text sector, when the image has a text.
  if (!atmText.empty()) {
    mData.resize(mData.size() + SectorSize, 0);
    std::span<std::uint8_t> sector(mData.data() + mDataLength, SectorSize);
    WriteBigEndian(sector, 0, TextTag, 4);
    WriteBigEndian(sector, TextLengthField, static_cast<std::int32_t>(atmText.size()), 4);
    std::copy(atmText.begin(), atmText.end(), sector.begin() + TextStart);
    mDataLength = static_cast<std::int32_t>(mData.size());
  }

  // The audio sectors.
  if (AudioSectNum != 0) {
    const auto audio = AudioArr.first(static_cast<std::size_t>(audioBytes));
    mData.insert(mData.end(), audio.begin(), audio.end());
    mDataLength = static_cast<std::int32_t>(mData.size());
  }
}

void clsCreate60D::Close60dFile() {
  mFileReady = false;
  if (!mFileHandle) return;
  FlushLastBlock();
  if (!mWriteFailed && !mFileHandle->Sync()) mWriteFailed = true;
  // A file the caller handed in stays open: the caller names it.
  if (mOwnedFile && !mOwnedFile->Close()) mWriteFailed = true;
  mOwnedFile.reset();
  mFileHandle = nullptr;
  // The block is on disk (or lost): a second close writes nothing.
  ResetDirectory();
  ResetBlockData();
}

void clsCreate60D::ResetDirectory() {
  mDirectory.assign(static_cast<std::size_t>(Geometry(mIs20D).directorySize), 0);
  mMinSeconds = 2147483647;
  mMaxSeconds = 0;
  mRecordCount = 0;
  mDirectoryPos = FourEntries;
  mCameraMask = mFlag1Mask = mFlag2Mask = mFlag3Mask = mTextMask = 0;
}

void clsCreate60D::ClearDirectoryEntry() { std::fill(std::begin(mEntry), std::end(mEntry), std::uint8_t{0}); }

void clsCreate60D::AppendDirectoryEntry() {
  std::copy(std::begin(mEntry), std::end(mEntry), mDirectory.begin() + mDirectoryPos);
  mDirectoryPos += FourEntrySize;
}

void clsCreate60D::ResetBlockData() {
  mData.assign(1, 0);
  std::fill(std::begin(mTrailerTemplate), std::end(mTrailerTemplate), std::uint8_t{0});
  mDataLength = 0;
}

void clsCreate60D::StartNewBlock() {
  FlushBlock();
  ResetDirectory();
  ResetBlockData();
  mBlockSequence += 1;
}

void clsCreate60D::BuildDirectoryHeader() {
  const KindGeometry& g = Geometry(mIs20D);
  WriteBigEndian(mDirectory, DirStartAgain, mMinSeconds, 4);
  WriteBigEndian(mDirectory, DirStartSeconds, mMinSeconds, 4);
  WriteBigEndian(mDirectory, DirEndSeconds, mMaxSeconds, 4);
  mDirectory[DirHeaderLength] = DirHeaderLengthValue;
  mDirectory[DirTypeByte] = g.typeByte;
  WriteBigEndian(mDirectory, DirSequence, mBlockSequence, 4);
  WriteBigEndian(mDirectory, FourCameraMask, mCameraMask, 2);
  WriteBigEndian(mDirectory, FourFlag1Mask, mFlag1Mask, 2);
  WriteBigEndian(mDirectory, FourFlag3Mask, mFlag3Mask, 2);
  WriteBigEndian(mDirectory, FourUnused, 0, 4);
  WriteBigEndian(mDirectory, FourFlag2Mask, mFlag2Mask, 2);
  WriteBigEndian(mDirectory, FourTextMask, mTextMask, 2);
  WriteBigEndian(mDirectory, FourImageCount, mRecordCount, 2);
  WriteBigEndian(mDirectory, FourVideoStandard, FourStandardBit.Put(!mIsPAL) << 8, 2);
}

void clsCreate60D::FlushBlock() {
  if (mRecordCount == 0) return;
  WriteBlock(Geometry(mIs20D).directoryOffset);
}

void clsCreate60D::FlushLastBlock() {
  if (mRecordCount == 0) return;
  // The data already ends on a sector boundary: the directory follows it.
  const auto end = static_cast<std::int32_t>((mData.size() + SectorSize - 1) / SectorSize * SectorSize);
  WriteBlock(end);
}

// The end entry, the header, then the data area and the directory of the
// current block; the size of the file afterwards goes to mFileSize.
void clsCreate60D::WriteBlock(std::int32_t directoryOffset) {
  ClearDirectoryEntry();
  WriteBigEndian(mEntry, 0, BytesToSectors(mDataLength) + Geometry(mIs20D).sectorBias, 2);
  AppendDirectoryEntry();
  BuildDirectoryHeader();
  WriteAt(BlockPosition(mBlockIndex, 0), mData);
  WriteAt(BlockPosition(mBlockIndex, directoryOffset), mDirectory);
  mBlockIndex += 1;
  mFileSize = GetFileLength(mFileHandle);
}

void clsCreate60D::WriteAt(std::int64_t position, std::span<const std::uint8_t> bytes) {
  if (!mFileHandle || mWriteFailed) return;
  if (!mFileHandle->Seek(position) || mFileHandle->Write(bytes) != bytes.size()) mWriteFailed = true;
}

}  // namespace trimora::capture
