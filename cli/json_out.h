// What the outputs of trimora-cli share: cameras as 1-based numbers, in
// JSON as a list and in text with runs joined.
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

// 1-based camera numbers with runs joined: "1-4,6"; "none" for no camera.
inline std::string CameraRuns(std::uint32_t mask) {
  const std::vector<int> n = CameraNumbers(mask);
  std::string out;
  for (std::size_t i = 0; i < n.size();) {
    std::size_t j = i;
    while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
    out += (out.empty() ? "" : ",") + std::to_string(n[i]) + (j > i ? "-" + std::to_string(n[j]) : "");
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

}  // namespace trimora::cli
