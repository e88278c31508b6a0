// The capture file format in one place: block geometry, the two file kinds,
// the directory layouts and the fixed values of image trailers and text
// sectors. All multi-byte integers in a capture file are big-endian.
#pragma once

#include <cstdint>
#include <span>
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

// The last block's type byte of a valid source: 0x60 in a 20D file; in a
// 60D file one of the type bytes that have a directory layout (0x00, 0x10,
// 0x20, 0x30).
bool IsValidTypeByte(bool is20D, std::uint8_t typeByte);

// A 32-camera source: a 60D file whose last type byte is 0x20, the six-byte
// directory. The kind decides first, so a 20D file never is one.
bool Is32CameraSource(bool is20D, std::uint8_t typeByte);
// The camera slots of a source: 32 for a 32-camera source, else 16.
int CameraSlots(bool is20D, std::uint8_t typeByte);
// Most images a block directory of the layout can list, so that its
// entries and its end entry lie inside it (0 for None).
std::int32_t MaxDirectoryImages(DirectoryLayout layout, bool is20D);

// A field of bits in one byte: bits shift .. shift + width - 1 of the byte
// at offset `at` (in a directory entry, or in the directory).
struct BitField {
  std::int32_t at;
  int shift;
  int width;
  constexpr unsigned Mask() const { return (1u << width) - 1; }
  constexpr unsigned Get(const std::uint8_t* bytes) const { return (bytes[at] >> shift) & Mask(); }
  // The byte holding value in this field and zeros elsewhere.
  constexpr std::uint8_t Put(unsigned value) const { return static_cast<std::uint8_t>((value & Mask()) << shift); }
};

// Four-byte directory.
inline constexpr std::int32_t FourCameraMask = 18;
inline constexpr std::int32_t FourFlag1Mask = 20;
inline constexpr std::int32_t FourFlag3Mask = 22;
inline constexpr std::int32_t FourUnused = 24;  // 4 bytes, zero from the builder
inline constexpr std::int32_t FourFlag2Mask = 28;
inline constexpr std::int32_t FourTextMask = 30;
inline constexpr std::int32_t FourImageCount = 32;
inline constexpr std::int32_t FourVideoStandard = 34;  // 2 bytes, bit 7 of the first
inline constexpr BitField FourStandardBit{FourVideoStandard, 7, 1};  // 1 default standard, 0 PAL
inline constexpr std::int32_t FourEntries = 36;
inline constexpr std::int32_t FourEntrySize = 4;
// Image entry: the 12-bit start sector in the low nibble of byte 0 and in
// byte 1 (ReadSectorNumber); the end entry holds only the end sector.
inline constexpr BitField FourEntrySectorHigh{0, 0, 4};  // sector bits 11 to 8
inline constexpr BitField FourEntryFlag{0, 4, 2};        // image flag value F
inline constexpr BitField FourEntryText{2, 0, 2};        // text sectors T
inline constexpr BitField FourEntryAudio{2, 3, 5};       // audio sectors A
inline constexpr BitField FourEntryCamera{3, 0, 4};      // camera C, 0 for camera 1

// The six-byte and titled directories end their entries with the first 4
// bytes of an end entry.
inline constexpr std::int32_t EndEntrySize = 4;

// Six-byte directory (32 cameras).
inline constexpr std::int32_t SixVideoStandard = 18;
inline constexpr BitField SixStandardBit{SixVideoStandard, 4, 1};
inline constexpr std::int32_t SixCameraMaskHigh = 20;  // cameras 17 to 32
inline constexpr std::int32_t SixCameraMaskLow = 22;   // cameras 1 to 16
inline constexpr std::int32_t SixImageCount = 32;
inline constexpr std::int32_t SixEntries = 64;
inline constexpr std::int32_t SixEntrySize = 6;
// Image entry: bytes 0 and 1 the time offset from the block start; the
// 12-bit start sector in the low nibble of byte 2 and in byte 3 (in the end
// entry: the end sector).
inline constexpr std::int32_t SixEntryTimeOffset = 0;
inline constexpr BitField SixEntrySectorHigh{2, 0, 4};
inline constexpr BitField SixEntryFlag{2, 4, 2};
inline constexpr BitField SixEntryText{4, 0, 2};   // ignored by readers
inline constexpr BitField SixEntryAudio{4, 3, 5};  // ignored by readers
inline constexpr BitField SixEntryCamera{5, 0, 8};  // 0 to 31

// Titled five-byte directory.
inline constexpr std::int32_t TitledCameraMask = 18;
inline constexpr std::int32_t TitledTitles = 29;  // 16 titles of 16 bytes
inline constexpr std::int32_t TitleSize = 16;
inline constexpr std::int32_t TitledImageCount = 285;  // one byte
inline constexpr std::int32_t TitledVideoStandard = 287;
inline constexpr BitField TitledStandardBit{TitledVideoStandard, 2, 1};
inline constexpr std::int32_t TitledEntries = 288;
inline constexpr std::int32_t TitledEntrySize = 5;
// Image entry: bytes 0 and 1 the time offset, bytes 2 and 3 the whole 16-bit
// start sector (in the end entry: the end sector).
inline constexpr std::int32_t TitledEntryTimeOffset = 0;
inline constexpr std::int32_t TitledEntrySector = 2;
inline constexpr BitField TitledEntryCamera{4, 0, 4};
inline constexpr BitField TitledEntryFlag{4, 4, 2};
inline constexpr BitField TitledEntryText{4, 7, 1};  // one text sector, the last of the span

// Image header: a big-endian length field in 4-byte words. A 60D image is
// field * 4 bytes long, header included; a 20D image field * 4 + 24, its
// 24-byte header left out of the field.
inline constexpr std::int32_t ImageLengthField60D = 12;
inline constexpr std::int32_t ImageLengthField20D = 20;
// The image length its header gives: header holds the image's first bytes
// (at least the kind's imageHeaderSize); a field that cannot be read counts
// as 0 (ReadBigEndian).
std::int64_t ImageLengthFromHeader(std::span<const std::uint8_t> header, bool is20D);
// The length field that gives an image of length bytes (a whole number of
// words, in a 20D file after its header).
std::uint32_t ImageLengthFieldValue(std::int32_t length, bool is20D);

// The builder's room test: the data of a block (usedBytes already in it,
// then an image of imageBytes and its audio sectors), rounded down to a
// whole sector, must end more than RoomMargin bytes before the directory.
// The margin leaves room for the image's padding, trailer and text sector.
inline constexpr std::int64_t RoomMargin = 2048;
constexpr bool FitsBlock(std::int64_t usedBytes, std::int64_t imageBytes, std::int32_t audioSectors, bool is20D) {
  const std::int64_t data = usedBytes + imageBytes + std::int64_t{audioSectors} * SectorSize;
  return data / SectorSize * SectorSize + RoomMargin < Geometry(is20D).directoryOffset;
}
// An image (with its audio) that fails this would run into the directory
// even in an empty block.
constexpr bool FitsEmptyBlock(std::int64_t imageBytes, std::int32_t audioSectors, bool is20D) {
  return FitsBlock(0, imageBytes, audioSectors, is20D);
}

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
