// What the --json outputs of trimora-cli share: cameras as 1-based numbers.
#pragma once

#include <cstdint>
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

}  // namespace trimora::cli
