// Text files of a test's own input and output, written and read whole.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace trimora::testing {

// Writes text to path byte for byte, replacing what was there.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The bytes of the file at path; "" when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace trimora::testing
