#include "capture/format.h"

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
