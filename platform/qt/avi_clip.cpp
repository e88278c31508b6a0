#include "platform/qt/avi_clip.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace trimora::platform::qt {
namespace {

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
bool Is(std::span<const std::uint8_t> b, std::size_t at, const char* fourcc) {
  return b.size() >= 4 && at <= b.size() - 4 && std::memcmp(b.data() + at, fourcc, 4) == 0;
}

struct Parser {
  AviClip clip;
  bool inVideoStream = false;  // the strl being read describes the first video stream
  bool haveFormat = false;
  bool videoSeen = false;
  int bitCount = 0;
  bool bottomUp = true;

  void Chunks(std::span<const std::uint8_t> b, int depth) {
    std::size_t at = 0;
    while (b.size() >= 8 && at <= b.size() - 8) {
      std::uint32_t size = U32(b, at + 4);
      if (size > b.size() - at - 8) {
        // A cut-off list is read as far as it goes; any other cut-off chunk ends it.
        if (!Is(b, at, "LIST")) return;
        size = static_cast<std::uint32_t>(b.size() - at - 8);
      }
      std::span<const std::uint8_t> data = b.subspan(at + 8, size);
      if (Is(b, at, "LIST") && size >= 4 && depth < 4) {
        std::span<const std::uint8_t> body = data.subspan(4);
        if (Is(data, 0, "strl")) {
          inVideoStream = false;
          Chunks(body, depth + 1);
          inVideoStream = false;
        } else {
          Chunks(body, depth + 1);
        }
      } else if (Is(b, at, "avih") && size >= 4) {
        clip.microsPerFrame = static_cast<int>(std::min<std::uint32_t>(U32(data, 0), 10'000'000));
      } else if (Is(b, at, "strh") && size >= 4) {
        inVideoStream = Is(data, 0, "vids") && !videoSeen;
        if (inVideoStream) videoSeen = true;
      } else if (Is(b, at, "strf") && inVideoStream && !haveFormat) {
        Format(data);
      } else if (Is(b, at, "00db") && haveFormat) {
        Frame(data);
      }
      at += 8 + size + (size & 1);
    }
  }

  void Format(std::span<const std::uint8_t> d) {
    if (d.size() < 40) return;
    const auto width = static_cast<std::int32_t>(U32(d, 4));
    auto height = static_cast<std::int32_t>(U32(d, 8));
    bitCount = U16(d, 14);
    const std::uint32_t compression = U32(d, 16);
    bottomUp = height > 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxClipSide || height > kMaxClipSide) return;
    if (compression != 0 || (bitCount != 24 && bitCount != 32)) return;
    clip.width = width;
    clip.height = height;
    haveFormat = true;
  }

  void Frame(std::span<const std::uint8_t> d) {
    const std::size_t bpp = bitCount / 8;
    const std::size_t stride = (clip.width * bpp + 3) / 4 * 4;
    const std::size_t w = clip.width, h = clip.height;
    if (d.size() < stride * h) return;
    if (clip.frames.size() >= kMaxClipFrames || (clip.frames.size() + 1) * w * h * 4 > kMaxClipBytes) return;
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* row = d.data() + (bottomUp ? h - 1 - y : y) * stride;
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t* p = row + x * bpp;  // B, G, R
        std::uint8_t* q = rgba.data() + (y * w + x) * 4;
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
      }
    }
    // The top-left colour is the clip's background: shown as transparent.
    const std::uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      if (rgba[i] == key[0] && rgba[i + 1] == key[1] && rgba[i + 2] == key[2]) rgba[i + 3] = 0;
    clip.frames.push_back(std::move(rgba));
  }
};

}  // namespace

std::optional<AviClip> ParseAviClip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !Is(bytes, 0, "RIFF") || !Is(bytes, 8, "AVI ")) return std::nullopt;
  const std::uint64_t riffEnd = std::min<std::uint64_t>(8ull + U32(bytes, 4), bytes.size());
  Parser p;
  p.Chunks(bytes.subspan(12, riffEnd - 12), 0);
  if (p.clip.frames.empty()) return std::nullopt;
  return std::move(p.clip);
}

std::optional<AviClip> LoadAviClip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxClipBytes * 2) return std::nullopt;
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return ParseAviClip(bytes);
}

}  // namespace trimora::platform::qt
