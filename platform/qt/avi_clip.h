// Reader of the uncompressed RIFF AVI clips the animation player shows: one
// video stream of BI_RGB frames (24 or 32 bits per pixel) in "00db" chunks.
// Anything else, and any damaged file, reads as no clip.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trimora::platform::qt {

struct AviClip {
  int width = 0, height = 0;
  int microsPerFrame = 0;  // from the main header; 0 when not given
  // Each frame top row first, 4 bytes per pixel in R, G, B, A order; the
  // colour of a frame's top-left pixel is made transparent (alpha 0).
  std::vector<std::vector<std::uint8_t>> frames;
};

// Limits on what a clip may claim, so that a damaged header cannot make the
// reader allocate without bound.
inline constexpr int kMaxClipSide = 2048;
inline constexpr std::size_t kMaxClipFrames = 4096;
inline constexpr std::size_t kMaxClipBytes = 64u << 20;

// The clip in bytes, or nothing when they are not a clip of this kind.
std::optional<AviClip> ParseAviClip(std::span<const std::uint8_t> bytes);
// Reads and parses the file; nothing when it cannot be read or parsed.
std::optional<AviClip> LoadAviClip(const std::string& path);

}  // namespace trimora::platform::qt
