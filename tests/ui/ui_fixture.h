// The main window on the fake Ui over real files in a fresh folder, with a
// file system whose free space a test sets, and small capture files whose
// block times and camera masks a test chooses.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/codecs.h"
#include "capture/file_processing.h"
#include "capture/format.h"
#include "extract/extraction.h"
#include "platform/fake/fake_ui.h"
#include "platform/fake/faulty_files.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/temp_dir.h"
#include "ui/main/frm_trimora.h"
#include "ui/savefile/frm_save_file.h"

namespace trimora::testing {

// Reports the free bytes a test chose (all else forwarded).
class FreeSpaceFileSystem : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::optional<std::uint64_t> freeBytes = std::uint64_t{1} << 40;
  std::vector<std::string> asked;
  std::uint64_t FreeBytes(const std::string& path) override {
    asked.push_back(path);
    return freeBytes ? *freeBytes : target().FreeBytes(path);
  }
};

// One block's directory header as a test wants it.
struct TestBlock {
  std::int32_t start = 0, end = 0;
  std::uint8_t type = 0x30;
  std::uint16_t mask = 0xFFFF;      // cameras 1..16 (directory offset 18, or 22 for type 0x20)
  std::uint16_t maskHigh = 0;       // cameras 17..32 (type 0x20, offset 20)
};

// A capture file of whole zero blocks carrying just the directory headers.
inline void WriteHeaderFile(const std::string& path, bool is20D, const std::vector<TestBlock>& blocks) {
  const auto& g = capture::Geometry(is20D);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(blocks.size()) * capture::BlockSize), 0);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::vector<std::uint8_t> dir(static_cast<std::size_t>(g.directorySize), 0);
    const TestBlock& t = blocks[b];
    capture::WriteBigEndian(dir, capture::DirStartAgain, t.start, 4);
    capture::WriteBigEndian(dir, capture::DirStartSeconds, t.start, 4);
    capture::WriteBigEndian(dir, capture::DirEndSeconds, t.end, 4);
    dir[capture::DirHeaderLength] = capture::DirHeaderLengthValue;
    dir[capture::DirTypeByte] = t.type;
    if (!is20D && t.type == 0x20) {
      capture::WriteBigEndian(dir, capture::SixCameraMaskHigh, t.maskHigh, 2);
      capture::WriteBigEndian(dir, capture::SixCameraMaskLow, t.mask, 2);
    } else {
      capture::WriteBigEndian(dir, capture::FourCameraMask, t.mask, 2);
    }
    off_t at = static_cast<off_t>(b) * capture::BlockSize + g.directoryOffset;
    ASSERT_EQ(::pwrite(fd, dir.data(), dir.size(), at), static_cast<ssize_t>(dir.size()));
  }
  ASSERT_EQ(::close(fd), 0);
}

// Sets the panel to start and end (capture seconds).
inline void SetPanel(trimora::ui::frmTrimora& w, std::int32_t start, std::int32_t end) {
  capture::CivilTime s = capture::ToCivil(capture::DateTime{start});
  capture::CivilTime e = capture::ToCivil(capture::DateTime{end});
  w.Calendar1.UserClickDate({s.year, s.month, s.day});
  w.UpDownH.SetValue(s.hour);
  w.UpDownM.SetValue(s.minute);
  w.UpDownS.SetValue(s.second);
  w.Calendar2.UserClickDate({e.year, e.month, e.day});
  w.UpDown1.SetValue(e.hour);
  w.UpDown2.SetValue(e.minute);
  w.UpDown3.SetValue(e.second);
}

// Capture seconds of a civil time.
inline std::int32_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return static_cast<std::int32_t>(capture::FromCivil({y, mo, d, h, mi, s}).seconds);
}

inline std::string DateText(std::int32_t seconds) { return capture::GeneralDateText(capture::DateTime{seconds}); }

// Blocks of 100 s starting every 120 s from `first` (a gap between blocks).
inline std::vector<TestBlock> TimedBlocks(std::int32_t first, int count, std::uint8_t type = 0x30) {
  std::vector<TestBlock> blocks;
  for (int b = 0; b < count; ++b) blocks.push_back({first + 120 * b, first + 120 * b + 100, type});
  return blocks;
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest()
      : faulty(posix),
        fs(faulty),
        source(fs),
        settings(posix, dir.File("machine.reg"), dir.File("user.reg")),
        win(ui, fs, source, flags, settings, dir.path(), dir.File("FILECOPY.avi")) {
    ui.Show(win);
  }

  // The operator clicks a visible, enabled button or check box.
  static void Click(forms::Control& c) {
    ASSERT_TRUE(c.Enabled()) << c.name();
    ASSERT_TRUE(c.Visible()) << c.name();
    if (c.kind() == forms::ControlKind::CheckBox) {
      static_cast<forms::CheckBox&>(c).UserClick();
    } else {
      ASSERT_TRUE(c.Click) << c.name();
      c.Click();
    }
  }
  // Chooses path in the source dialog.
  void Load(const std::string& path) {
    ui.openAnswers.push_back(path);
    Click(win.Command1);
  }
  void ChooseTarget(const std::string& path) {
    ui.saveAnswers.push_back(path);
    Click(win.Command2);
  }
  std::string Source(const std::vector<TestBlock>& blocks, const std::string& name = "source.60D") {
    std::string path = dir.File(name);
    WriteHeaderFile(path, capture::IsKind20D(name), blocks);
    return path;
  }
  std::vector<std::string> Messages() const { return ui.MessageTexts(); }

  TempDir dir;
  platform::PosixFileSystem posix;
  platform::FaultyFileSystem faulty;
  FreeSpaceFileSystem fs;
  platform::FakeUi ui;
  capture::mdlFileProcessing source;
  extract::SaveFlags flags;
  platform::PosixSystem system;
  platform::RegistryFileStore settings;
  trimora::ui::frmTrimora win;
};

}  // namespace trimora::testing
