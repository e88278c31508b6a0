// The capture file format in one place: block geometry, the two file kinds,
// the directory layouts and the fixed values of image trailers and text
// sectors. All multi-byte integers in a capture file are big-endian.
#pragma once

#include <cstdint>
#include <string_view>

namespace trimora::capture {

inline constexpr std::int32_t BlockSize = 2097152;  // 2 MiB
inline constexpr std::int32_t SectorSize = 512;

// Geometry that depends on the file kind (.60D or .20D).
struct KindGeometry {
  std::int32_t directoryOffset;  // block offset of the block directory
  std::int32_t directorySize;    // bytes, to the end of the block
  std::int32_t sectorBias;       // a directory sector S is block byte (S - bias) * 512
  std::int32_t maxImages;        // most images the builder puts in one block
  std::uint8_t typeByte;         // the type byte the builder writes
  std::int32_t imageHeaderSize;  // bytes of the header each image starts with
};

inline constexpr KindGeometry k60D{0x1FFC00, 1024, 2, 246, 0x30, 16};
inline constexpr KindGeometry k20D{0x1FF400, 3072, 6, 758, 0x60, 24};

constexpr const KindGeometry& Geometry(bool is20D) { return is20D ? k20D : k60D; }

// A name whose last three characters are "20D" in any case is a 20D file.
bool IsKind20D(std::string_view fileName);

// Directory header (offsets inside the directory).
inline constexpr std::int32_t DirStartAgain = 0;
inline constexpr std::int32_t DirStartSeconds = 4;
inline constexpr std::int32_t DirEndSeconds = 8;
inline constexpr std::int32_t DirHeaderLength = 12;
inline constexpr std::int32_t DirTypeByte = 13;
inline constexpr std::int32_t DirSequence = 14;
inline constexpr std::uint8_t DirHeaderLengthValue = 36;

enum class DirectoryLayout {
  None,      // no readable directory
  FourByte,  // 20D, and 60D type 0x30: 16 cameras, trailers, text and audio
  SixByte,   // 60D type 0x20: 32 cameras, no titles, text or audio
  Titled,    // 60D types 0x00 and 0x10: 16 camera titles in the directory
};

// The layout of every block of a file, from its kind and its last block's
// type byte (a 20D file always has the four-byte directory).
DirectoryLayout LayoutFor(bool is20D, std::uint8_t typeByte);
// "four-byte", "six-byte", "titled" or "none".
std::string_view LayoutName(DirectoryLayout layout);

// Four-byte directory.
inline constexpr std::int32_t FourCameraMask = 18;
inline constexpr std::int32_t FourFlag1Mask = 20;
inline constexpr std::int32_t FourFlag3Mask = 22;
inline constexpr std::int32_t FourFlag2Mask = 28;
inline constexpr std::int32_t FourTextMask = 30;
inline constexpr std::int32_t FourImageCount = 32;
inline constexpr std::int32_t FourVideoStandard = 34;  // bit 7: 1 default, 0 PAL
inline constexpr std::int32_t FourEntries = 36;
inline constexpr std::int32_t FourEntrySize = 4;

// Six-byte directory (32 cameras).
inline constexpr std::int32_t SixVideoStandard = 18;  // bit 4
inline constexpr std::int32_t SixCameraMaskHigh = 20;  // cameras 17 to 32
inline constexpr std::int32_t SixCameraMaskLow = 22;   // cameras 1 to 16
inline constexpr std::int32_t SixImageCount = 32;
inline constexpr std::int32_t SixEntries = 64;
inline constexpr std::int32_t SixEntrySize = 6;

// Titled five-byte directory.
inline constexpr std::int32_t TitledCameraMask = 18;
inline constexpr std::int32_t TitledTitles = 29;  // 16 titles of 16 bytes
inline constexpr std::int32_t TitleSize = 16;
inline constexpr std::int32_t TitledImageCount = 285;  // one byte
inline constexpr std::int32_t TitledVideoStandard = 287;  // bit 2
inline constexpr std::int32_t TitledEntries = 288;
inline constexpr std::int32_t TitledEntrySize = 5;

// Image header: length field (big-endian, in 4-byte words).
inline constexpr std::int32_t ImageLengthField60D = 12;  // length = field * 4
inline constexpr std::int32_t ImageLengthField20D = 20;  // length = field * 4 + 24

// Image trailer (four-byte directory), 56 bytes before the text sectors.
inline constexpr std::int32_t TrailerSize = 56;
inline constexpr std::int32_t TrailerSeconds = 4;
inline constexpr std::int32_t TrailerTitle = 8;
inline constexpr std::int32_t TrailerTitleMax = 48;  // characters the builder writes

// Text sector.
inline constexpr std::int32_t TextTag = 0x20000802;
inline constexpr std::int32_t TextLengthField = 4;
inline constexpr std::int32_t TextStart = 12;
inline constexpr std::int32_t MaxTextLength = 500;

inline constexpr std::int32_t MaxAudioSectors = 31;

}  // namespace trimora::capture
