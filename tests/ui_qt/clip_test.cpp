// The copy clip and its player: the clip drawn at build time decodes, damaged
// clips read as none, and the player shows, loops and leaves a missing clip
// empty.
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "platform/qt/avi_clip.h"
#include "platform/qt/clip_player.h"
#include "platform/qt/qt_ui.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/ui_qt/gui_helpers.h"

namespace trimora::platform::qt {
namespace {

using namespace trimora::forms;
using trimora::testing::Eventually;
using trimora::testing::ServeTimerIntervals;

const std::string kClip = std::string(TRIMORA_BUILD_DATA_DIR) + "/FILECOPY.avi";

TEST(AviClip, TheBuiltClipIsTwelveFramesOfPaperBetweenFolders) {
  std::optional<AviClip> clip = LoadAviClip(kClip);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width, 272);
  EXPECT_EQ(clip->height, 56);
  EXPECT_EQ(clip->microsPerFrame, 100000);
  ASSERT_EQ(clip->frames.size(), 12u);
  const auto& first = clip->frames.front();
  EXPECT_EQ(first[3], 0) << "the background is transparent";
  EXPECT_NE(clip->frames[3], clip->frames[8]) << "the frames differ: the paper moves";
  // Some pixels are opaque white: the sheet of paper.
  bool paper = false;
  for (std::size_t i = 0; i < first.size(); i += 4)
    paper = paper || (first[i] == 255 && first[i + 1] == 255 && first[i + 2] == 255 && first[i + 3] == 255);
  EXPECT_TRUE(paper);
}

TEST(AviClip, DamagedOrForeignClipsReadAsNone) {
  const std::vector<std::uint8_t> good = trimora::testing::ReadAll(kClip);
  ASSERT_GT(good.size(), 1000u);
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto find = [&](const char* fourcc) {
    return static_cast<std::size_t>(std::search(good.begin(), good.end(), fourcc, fourcc + 4) - good.begin());
  };
  const std::size_t strf = find("strf");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 12)},
      {"cut before the first frame", std::vector<std::uint8_t>(good.begin(), good.begin() + find("movi") + 20)},
      {"not RIFF", with(0, {'R', 'I', 'F', 'X'})},
      {"not AVI", with(8, {'W', 'A', 'V', 'E'})},
      {"compressed frames", with(strf + 8 + 16, {'M', 'J', 'P', 'G'})},
      {"8 bits per pixel", with(strf + 8 + 14, {8, 0})},
      {"huge width", with(strf + 8 + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"zero height", with(strf + 8 + 8, {0, 0, 0, 0})},
      {"format chunk size past the end", with(strf + 4, {0xF0, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseAviClip(c.bytes)) << c.what;

  // A file cut inside a later frame keeps the whole frames before it.
  const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::optional<AviClip> partial = ParseAviClip(cut);
  ASSERT_TRUE(partial);
  EXPECT_GT(partial->frames.size(), 0u);
  EXPECT_LT(partial->frames.size(), 12u);
}

TEST(ClipPlayer, PlaysAndLoopsTheClipAndLeavesAMissingOneEmpty) {
  ClipPlayer player(nullptr, 1.0);
  player.Open(kClip);
  ASSERT_TRUE(player.HasClip());
  EXPECT_EQ(player.ClipSize(), QSize(272, 56));
  EXPECT_FALSE(player.pixmap().isNull());
  ASSERT_EQ(player.FrameCount(), 12);
  EXPECT_EQ(player.CurrentFrame(), 0);
  player.SetPlaying(true);
  // Playing, the shown frame moves on and, after the last, begins
  // again; each frame shown is that frame's own picture.
  std::set<int> seen;
  std::set<qint64> pictures;
  int last = 0;
  bool looped = false;
  EXPECT_TRUE(Eventually([&] {
    const int frame = player.CurrentFrame();
    looped = looped || frame < last;
    last = frame;
    seen.insert(frame);
    pictures.insert(player.pixmap().cacheKey());
    return looped && seen.size() > 2;
  })) << "the player showed " << seen.size() << " frames and did not begin again";
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(pictures.size(), seen.size()) << "a frame of its own is drawn for each frame";
  player.SetPlaying(false);
  EXPECT_FALSE(player.Playing());
  const int at = player.CurrentFrame();
  ASSERT_TRUE(ServeTimerIntervals(100, 3));  // three frames of the clip's rate
  EXPECT_EQ(player.CurrentFrame(), at) << "stopped shows the frame it stopped at";

  trimora::testing::TempDir dir;
  trimora::testing::WriteAll(dir.File("bad.avi"), {'R', 'I', 'F', 'F', 1, 2, 3});
  for (const std::string& path : {dir.File("missing.avi"), dir.File("bad.avi"), dir.path(), std::string()}) {
    player.Open(path);
    player.SetPlaying(true);
    EXPECT_FALSE(player.HasClip()) << path;
    EXPECT_FALSE(player.Playing()) << path;
    EXPECT_TRUE(player.pixmap().isNull()) << path;
  }
}

class ClipForm : public Form {
 public:
  ClipForm() : Form("frmClip") {
    SetBounds({0, 0, 5370, 3600});
    Animation1.SetBounds({660, 720, 735, 555});
  }
  Animation Animation1{*this, "Animation1"};
};

TEST(ClipPlayer, AnimationControlTakesTheClipsSizeAtItsPlace) {
  QtUi ui;
  ClipForm form;
  FormHost& host = ui.Show(form);
  auto* player = host.findChild<ClipPlayer*>("Animation1");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->geometry(), QRect(host.Px(660), host.Px(720), host.Px(735), host.Px(555)));
  form.Animation1.Open(kClip);
  form.Animation1.Play();
  EXPECT_TRUE(player->Playing());
  EXPECT_EQ(player->pos(), QPoint(host.Px(660), host.Px(720)));
  EXPECT_EQ(player->size(), player->ClipSize());
  form.Animation1.Stop();
  EXPECT_FALSE(player->Playing());
  form.RequestClose();
  ui.WaitClosed(form);
}

}  // namespace
}  // namespace trimora::platform::qt
