// What the --json outputs of trimora-cli share: cameras as 1-based numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trimora::cli {

// The 1-based numbers of the cameras in mask (bit c = camera c + 1),
// ascending.
inline std::vector<int> CameraNumbers(std::uint32_t mask) {
  std::vector<int> out;
  for (int c = 0; c < 32; ++c)
    if (mask >> c & 1u) out.push_back(c + 1);
  return out;
}

// The numbers as a JSON array on one line: "[1, 5]".
inline std::string JsonNumbers(const std::vector<int>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
  return out + "]";
}

}  // namespace trimora::cli
