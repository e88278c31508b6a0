#include "capture/format.h"

#include "capture/codecs.h"

namespace trimora::capture {

bool IsKind20D(std::string_view fileName) {
  if (fileName.size() < 3) return false;
  std::string_view tail = fileName.substr(fileName.size() - 3);
  return tail[0] == '2' && tail[1] == '0' && (tail[2] == 'D' || tail[2] == 'd');
}

DirectoryLayout LayoutFor(bool is20D, std::uint8_t typeByte) {
  if (is20D) return DirectoryLayout::FourByte;
  switch (typeByte) {
    case 0x30: return DirectoryLayout::FourByte;
    case 0x20: return DirectoryLayout::SixByte;
    case 0x00:
    case 0x10: return DirectoryLayout::Titled;
    default: return DirectoryLayout::None;
  }
}

bool IsValidTypeByte(bool is20D, std::uint8_t typeByte) {
  if (is20D) return typeByte == k20D.typeByte;
  return LayoutFor(false, typeByte) != DirectoryLayout::None;
}

bool Is32CameraSource(bool is20D, std::uint8_t typeByte) {
  return LayoutFor(is20D, typeByte) == DirectoryLayout::SixByte;
}

int CameraSlots(bool is20D, std::uint8_t typeByte) { return Is32CameraSource(is20D, typeByte) ? 32 : 16; }

std::int32_t MaxDirectoryImages(DirectoryLayout layout, bool is20D) {
  const KindGeometry& g = Geometry(is20D);
  switch (layout) {
    case DirectoryLayout::FourByte:  // N entries and the end entry
      return (g.directorySize - FourEntries) / FourEntrySize - 1;
    case DirectoryLayout::SixByte:  // N entries and 4 bytes of the end entry
      return (k60D.directorySize - SixEntries - EndEntrySize) / SixEntrySize;
    case DirectoryLayout::Titled:
      return (k60D.directorySize - TitledEntries - EndEntrySize) / TitledEntrySize;
    case DirectoryLayout::None:
      break;
  }
  return 0;
}

std::int64_t ImageLengthFromHeader(std::span<const std::uint8_t> header, bool is20D) {
  if (is20D) return std::int64_t{ReadBigEndian(header, ImageLengthField20D, 4)} * 4 + k20D.imageHeaderSize;
  return std::int64_t{ReadBigEndian(header, ImageLengthField60D, 4)} * 4;
}

std::uint32_t ImageLengthFieldValue(std::int32_t length, bool is20D) {
  return static_cast<std::uint32_t>((is20D ? length - k20D.imageHeaderSize : length) / 4);
}

std::string_view LayoutName(DirectoryLayout layout) {
  switch (layout) {
    case DirectoryLayout::FourByte: return "four-byte";
    case DirectoryLayout::SixByte: return "six-byte";
    case DirectoryLayout::Titled: return "titled";
    case DirectoryLayout::None: break;
  }
  return "none";
}

}  // namespace trimora::capture
