// The capture file kinds the fuzz targets choose from by one input byte:
// whether the file is a 20D one, and its directory type byte (the layouts
// the format knows, four-byte and six-byte masks, titled or not).
#pragma once

#include <cstdint>

namespace trimora::fuzz {

struct Kind {
  bool is20D;
  std::uint8_t type;
};
inline constexpr Kind kKinds[] = {{false, 0x30}, {true, 0x60}, {false, 0x20}, {false, 0x00}, {false, 0x10}};

}  // namespace trimora::fuzz
