#include "cli/camera_list.h"

namespace trimora::cli {

std::uint32_t ParseCameraList(const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos)
    throw UsageError{"--cameras: an empty list keeps no camera; leave the option out to keep them all"};
  std::uint32_t mask = 0;
  std::size_t at = 0;
  auto number = [&](std::size_t& i) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t begin = i;
    long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3) v = v * 10 + (text[i++] - '0');
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == begin || v < 1 || v > 32) throw UsageError{"--cameras: \"" + text + "\" is not a list of cameras 1 to 32"};
    return static_cast<int>(v);
  };
  do {
    int a = number(at), b = a;
    if (at < text.size() && text[at] == '-') {
      ++at;
      b = number(at);
      if (b < a) throw UsageError{"--cameras: the range " + std::to_string(a) + "-" + std::to_string(b) + " runs backwards"};
    }
    for (int k = a; k <= b; ++k) mask |= 1u << (k - 1);
    if (at < text.size() && text[at] != ',') throw UsageError{"--cameras: \"" + text + "\" is not a list of cameras 1 to 32"};
  } while (at < text.size() && text[at++] == ',');
  return mask;
}

}  // namespace trimora::cli
