// make_clip OUTPUT: writes the copy animation shown while an excerpt is being
// saved, an uncompressed RIFF AVI of a sheet of paper flying from one folder
// into another. Drawn pixel by pixel; the same bytes on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 272, kHeight = 56, kFrames = 12, kMicrosPerFrame = 100'000;

struct Rgb {
  std::uint8_t r, g, b;
};
// The background: the player shows the top-left colour as transparent.
constexpr Rgb kBackground{239, 239, 239};
constexpr Rgb kOutline{96, 72, 16}, kFolderBack{214, 168, 56}, kFolderFront{246, 206, 92};
constexpr Rgb kPaper{255, 255, 255}, kPaperEdge{80, 80, 80}, kPaperLine{150, 160, 190};

class Image {
 public:
  Image() : px_(kWidth * kHeight, kBackground) {}
  void Put(int x, int y, Rgb c) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) px_[y * kWidth + x] = c;
  }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Put(x, y, c);
  }
  void Box(int x0, int y0, int x1, int y1, Rgb fill, Rgb edge) {
    Fill(x0, y0, x1, y1, fill);
    for (int x = x0; x <= x1; ++x) Put(x, y0, edge), Put(x, y1, edge);
    for (int y = y0; y <= y1; ++y) Put(x0, y, edge), Put(x1, y, edge);
  }
  // Bottom-up rows of BGR, as a BI_RGB bitmap stores them.
  std::vector<std::uint8_t> Dib() const {
    std::vector<std::uint8_t> out;
    out.reserve(kWidth * kHeight * 3);
    for (int y = kHeight - 1; y >= 0; --y)
      for (int x = 0; x < kWidth; ++x) {
        const Rgb& c = px_[y * kWidth + x];
        out.insert(out.end(), {c.b, c.g, c.r});
      }
    return out;
  }

 private:
  std::vector<Rgb> px_;
};

// An open folder seen from the front; its back and tab are drawn first, the
// front flap after the paper, so the paper sinks into it.
void FolderBack(Image& im, int x) {
  im.Box(x + 2, 14, x + 20, 20, kFolderBack, kOutline);  // tab
  im.Box(x, 18, x + 56, 52, kFolderBack, kOutline);
}
void FolderFront(Image& im, int x) {
  // A flap slanting forward: each row further down starts a little more to the left.
  for (int y = 30; y <= 52; ++y) {
    const int shift = (y - 30) / 4;
    for (int xx = x + 6 - shift; xx <= x + 60 - shift; ++xx)
      im.Put(xx, y, (xx == x + 6 - shift || xx == x + 60 - shift || y == 30 || y == 52) ? kOutline : kFolderFront);
  }
}
void Paper(Image& im, int cx, int cy) {
  const int x0 = cx - 9, y0 = cy - 11;
  im.Box(x0, y0, x0 + 18, y0 + 22, kPaper, kPaperEdge);
  for (int line = 0; line < 5; ++line) im.Fill(x0 + 3, y0 + 4 + line * 4, x0 + 15 - (line == 4 ? 5 : 0), y0 + 4 + line * 4, kPaperLine);
}

Image DrawFrame(int i) {
  Image im;
  const int leftFolder = 8, rightFolder = 204;
  FolderBack(im, leftFolder);
  FolderBack(im, rightFolder);
  // The sheet rises out of the left folder, arcs over and drops into the right one.
  const double t = static_cast<double>(i) / (kFrames - 1);
  const int cx = static_cast<int>(std::lround(leftFolder + 30 + t * (rightFolder - leftFolder)));
  const int cy = static_cast<int>(std::lround(36 - 24 * std::sin(t * 3.14159265358979)));
  Paper(im, cx, cy);
  FolderFront(im, leftFolder);
  FolderFront(im, rightFolder);
  return im;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v)), out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void FourCc(std::vector<std::uint8_t>& out, const char* f) { out.insert(out.end(), f, f + 4); }

// Starts a chunk (or a LIST with type) and returns where its size goes.
std::size_t Open(std::vector<std::uint8_t>& out, const char* id, const char* listType = nullptr) {
  FourCc(out, id);
  const std::size_t at = out.size();
  Put32(out, 0);
  if (listType) FourCc(out, listType);
  return at;
}
void Close(std::vector<std::uint8_t>& out, std::size_t at) {
  const auto size = static_cast<std::uint32_t>(out.size() - at - 4);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  if (size & 1) out.push_back(0);
}

std::vector<std::uint8_t> Avi() {
  const std::uint32_t frameBytes = kWidth * kHeight * 3;  // rows of 816 bytes, already 4-aligned
  std::vector<std::uint8_t> out;
  const std::size_t riff = Open(out, "RIFF", "AVI ");
  const std::size_t hdrl = Open(out, "LIST", "hdrl");
  const std::size_t avih = Open(out, "avih");
  for (std::uint32_t v : {std::uint32_t{kMicrosPerFrame}, frameBytes * 10, 0u, 0x10u /* has index */,
                          std::uint32_t{kFrames}, 0u, 1u, frameBytes, std::uint32_t{kWidth},
                          std::uint32_t{kHeight}, 0u, 0u, 0u, 0u})
    Put32(out, v);
  Close(out, avih);
  const std::size_t strl = Open(out, "LIST", "strl");
  const std::size_t strh = Open(out, "strh");
  FourCc(out, "vids");
  FourCc(out, "DIB ");
  for (std::uint32_t v : {0u, 0u /* priority, language */, 0u, 1u, 1'000'000u / kMicrosPerFrame, 0u,
                          std::uint32_t{kFrames}, frameBytes, 0xFFFFFFFFu, 0u})
    Put32(out, v);
  for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{kWidth}, std::uint16_t{kHeight}})
    Put16(out, v);
  Close(out, strh);
  const std::size_t strf = Open(out, "strf");
  for (std::uint32_t v : {40u, std::uint32_t{kWidth}, std::uint32_t{kHeight}}) Put32(out, v);
  Put16(out, 1);
  Put16(out, 24);
  for (std::uint32_t v : {0u, frameBytes, 0u, 0u, 0u, 0u}) Put32(out, v);
  Close(out, strf);
  Close(out, strl);
  Close(out, hdrl);

  const std::size_t movi = Open(out, "LIST", "movi");
  std::vector<std::uint32_t> offsets;
  for (int i = 0; i < kFrames; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size() - (movi + 4)));
    const std::size_t chunk = Open(out, "00db");
    const std::vector<std::uint8_t> dib = DrawFrame(i).Dib();
    out.insert(out.end(), dib.begin(), dib.end());
    Close(out, chunk);
  }
  Close(out, movi);
  const std::size_t idx1 = Open(out, "idx1");
  for (std::uint32_t offset : offsets) {
    FourCc(out, "00db");
    Put32(out, 0x10);  // key frame
    Put32(out, offset);
    Put32(out, frameBytes);
  }
  Close(out, idx1);
  Close(out, riff);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_clip OUTPUT\n");
    return 2;
  }
  const std::vector<std::uint8_t> avi = Avi();
  const std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(avi.data()), static_cast<std::streamsize>(avi.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "make_clip: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "make_clip: cannot write %s\n", argv[1]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
