// The CD wizard's copy onto the disc, on real files: a folder stands for the
// formatted disc. The excerpt it writes is the one trimora-cli cut writes;
// the viewer package lands in its layout; the bar runs its steps; a disc
// that fails or fills up leaves no partial excerpt and a retry starts clean;
// the excerpt's export record and the disc's SHA256SUMS pass sha256sum -c.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "capture/file_processing.h"
#include "capture/format.h"
#include "disc/disc_drives.h"
#include "evidence/record.h"
#include "evidence/sums.h"
#include "extract/excerpt.h"
#include "extract/output_file.h"
#include "platform/fake/fake_ui.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/recording_keyboard.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/cli/cli_run.h"
#include "tests/common/scratch_volume.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "tests/common/working_files.h"
#include "tools/sample_writer.h"
#include "ui/cdwizard/frm_save_to_cd.h"

namespace trimora {
namespace {

using capture::BlockSize;
using testing::ReadAll;
using testing::TempDir;
using Strings = std::vector<std::string>;
using trimora::testing::WriteText;

// The package as the machine holds it below the viewer root.
const Strings kRootFiles = {"Autorun.inf", "Vistane Notes.txt", "Vistane.bat"};
const Strings kViewerFiles = {"vsdialog.ocx", "vslib.dll", "vsruntime.dll", "vsauto.dll",
                              "Vistane.exe",  "vsj2k.dll", "vsjpeg.dll"};

std::string PackagePath(std::size_t i) {
  return i < 3 ? "VistaneCD/" + kRootFiles[i] : "VistaneCD/Vistane/" + kViewerFiles[i - 3];
}

// The names, with more, in the order a folder listing gives them.
Strings Sorted(Strings names, const Strings& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}
Strings Sorted(Strings names, const std::string& more = "") {
  return Sorted(std::move(names), more.empty() ? Strings{} : Strings{more});
}

// An excerpt's name with the names of its export record.
Strings Recorded(const std::string& excerpt) { return {excerpt, excerpt + ".sha256", excerpt + ".record.json"}; }

// The wizard over real files in a folder of its own; the drive's disc folder
// lies under discRoot (the test's folder unless given).
class Rig {
 public:
  explicit Rig(std::string discRoot = "")
      : discRoot_(discRoot.empty() ? dir.File("discs") : discRoot),
        system(posixSystem),
        settings(posix, dir.File("machine.reg"), dir.File("user.reg")),
        source(fs),
        wiz({ui, fs, system, keyboard, settings, discRoot_, dir.File("FILECOPY.avi")}, source,
            [this] { return choices; }) {
    disc = discRoot_ + "/sr0";
    std::filesystem::create_directories(disc);
    EXPECT_TRUE(disc::WriteMedium(posix, disc, std::int64_t{700} << 20));
    system.recorders = {{"sr0", dir.File("sr0.device"), false, "", 0}};
    WriteText(dir.File("user.reg"), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\strFramdexSpecial]\n"
                                    "\"FramdexPath\"=\"" + dir.File("viewer/") + "\"\n");
    EXPECT_TRUE(wiz.Open());  // lists the drive and chooses it
    ui.Show(wiz);
    wiz.mViewerRoot = dir.File("viewer/");
    ui.onYield = [this] {
      if (wiz.ProgressBar1.Visible()) percents.push_back(wiz.Label3.Text());
    };
  }

  // A sample source loaded as the main window loads it.
  std::string Load(const std::string& name, std::int32_t blocks, std::int32_t imagesPerBlock = 16) {
    tools::SampleOptions o;
    o.is20D = capture::IsKind20D(name);
    o.typeByte = o.is20D ? 0x60 : 0x30;
    o.blocks = blocks;
    o.cameras = 4;
    o.imagesPerBlock = imagesPerBlock;
    const std::string path = dir.File(name);
    tools::WriteSample(path, o);
    EXPECT_TRUE(capture::CheckSourceFile(source, path));
    choices.source = path;
    return path;
  }
  // The range and cameras, planned as Save To CD plans them (checked: camera
  // boxes, bit k-1 = camera k; kSubset: all present but the first).
  static constexpr std::uint32_t kSubset = 0;
  void Choose(std::int32_t first, std::int32_t last, std::uint32_t checked = 0xFFFFFFFFu) {
    source.CheckCameraAvailability(choices.source, first, last);
    const std::uint32_t present = source.AvailableCameras();
    if (checked == kSubset) checked = present & (present - 1);
    extract::ExcerptRequest r;
    r.source = choices.source;
    r.checkTarget = false;
    r.first = first;
    r.last = last;
    r.present = source.AvailableCameras();
    r.checked = checked;
    r.cameraSlots = capture::CameraSlots(source.gIs20D, source.gBlockType);
    const extract::ExcerptPlan plan = extract::PlanExcerpt(fs, r);
    flags.gCameraFilter = plan.cameraFilter;  // as the main window's Save To CD says it
    ASSERT_TRUE(plan.ok());
    kept.clear();
    for (int k = 1; k <= 32; ++k)
      if (plan.keptCameras >> (k - 1) & 1u) kept.push_back(k);
    choices.first = first;
    choices.last = last;
    choices.sizeMB = extract::ExcerptSizeMB(first, last);
    choices.plan = plan;
  }
  // The ten package files under the viewer root, file i holding sizes[i]
  // bytes (a distinct pattern each).
  void MakePackage(const std::vector<std::int64_t>& sizes = {}) {
    std::filesystem::create_directories(dir.File("viewer/VistaneCD/Vistane"));
    for (std::size_t i = 0; i < 10; ++i) {
      const std::int64_t n = i < sizes.size() ? sizes[i] : static_cast<std::int64_t>(100 + i);
      WriteText(Package(i), std::string(static_cast<std::size_t>(n), static_cast<char>('a' + i)));
    }
  }
  std::string Package(std::size_t i) const { return dir.File("viewer/" + PackagePath(i)); }
  // What the file page hands on: Check1 into blnVS, FilesSize into mNeededMB,
  // then the copy.
  bool Copy(const std::string& name, bool withPackage) {
    wiz.Text1.SetText(name);
    wiz.Check1.SetValue(withPackage ? 1 : 0);
    bool blnVS = withPackage;
    wiz.mNeededMB = wiz.FilesSize(blnVS);
    percents.clear();
    blnVS = wiz.Check1.Value() != 0;
    const bool ok = wiz.CopyFiles(blnVS);
    EXPECT_FALSE(wiz.ProgressBar1.Visible());
    EXPECT_FALSE(wiz.Label3.Visible());
    EXPECT_FALSE(wiz.Animation1.Visible());
    EXPECT_FALSE(wiz.Animation1.Playing());
    EXPECT_EQ(source.gSourceHandle, nullptr);  // a retry opens it afresh
    return ok;
  }
  Strings Entries(const std::string& sub = "") const { return testing::EntriesOf(disc + sub); }
  // The user's setting that leaves export records off the disc.
  void RecordOff() {
    std::ofstream(dir.File("user.reg"), std::ios::app) << "\n[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]\n"
                                                          "\"RecordOnDisc\"=\"0\"\n";
  }

  TempDir dir;
  std::string discRoot_;
  std::string disc;
  platform::PosixFileSystem posix;
  platform::FaultyFileSystem fs{posix};
  platform::PosixSystem posixSystem{dir.File("cdrom-info")};
  platform::RecordingSystem system;
  platform::RecordingKeyboard keyboard;
  platform::RegistryFileStore settings;
  platform::FakeUi ui;
  capture::mdlFileProcessing source;
  extract::SaveFlags flags;
  ui::CdChoices choices;
  Strings percents;  // Label3 at every yield while the bar shows
  std::vector<int> kept;  // the cameras the main window's plan keeps, ascending
  ui::frmSaveToCD wiz;
};

// --- The excerpt on the disc ------------------------------------------------

struct KindCase {
  const char* source;
  const char* cameras;  // trimora-cli's list; "" for all
  std::uint32_t checked;
};
// Cases are listed by what they stand for, not as bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.source << " cameras " << (*c.cameras ? c.cameras : "all"); }

class DiscExcerpt : public ::testing::TestWithParam<KindCase> {};

// The excerpt on the disc is the one trimora-cli cut makes of the same
// blocks and cameras, also where a longer file of its name was there before.
TEST_P(DiscExcerpt, IsTheCliExcerpt) {
  const KindCase& c = GetParam();
  Rig rig;
  const std::string src = rig.Load(c.source, 4);
  rig.Choose(2, 3, c.checked);
  EXPECT_EQ(rig.flags.gCameraFilter, *c.cameras != '\0');
  const std::string name = capture::IsKind20D(c.source) ? "clip.20D" : "clip.60D";
  testing::WriteAll(rig.disc + "/" + name, std::vector<std::uint8_t>(4 * BlockSize + 5, 0xEE));

  ASSERT_TRUE(rig.Copy("clip", false));

  Strings args{"cut", src, rig.dir.File(name), "--first-block", "2", "--last-block", "3"};
  if (*c.cameras) args.insert(args.end(), {"--cameras", c.cameras});
  const testing::CliResult cli = testing::RunCli(args);
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(ReadAll(rig.disc + "/" + name), ReadAll(rig.dir.File(name)));
  EXPECT_EQ(rig.Entries(), Sorted(Recorded(name), "SHA256SUMS"));
  EXPECT_TRUE(rig.ui.messages.empty());
  EXPECT_EQ(rig.wiz.Animation1.ClipPath(), rig.dir.File("FILECOPY.avi"));  // missing: the copy went on
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscExcerpt,
                         ::testing::Values(KindCase{"s.60D", "", 0xFFFFFFFFu}, KindCase{"s.60D", "1,3", 0b101},
                                           KindCase{"s.20D", "", 0xFFFFFFFFu}, KindCase{"s.20D", "2", 0b10}));

TEST(DiscExcerptName, KindExtensionIsAppendedUnlessExactlyThere) {
  struct Case {
    const char* source;
    const char* text;
    const char* file;
  };
  const Case cases[] = {
      {"s.60D", "clip", "clip.60D"},         {"s.60D", "  clip  ", "clip.60D"},
      {"s.60D", "clip.60D", "clip.60D"},     {"s.60D", "clip.60d", "clip.60d.60D"},
      {"s.60D", "clip.20D", "clip.20D.60D"}, {"s.20D", "clip.20D", "clip.20D"},
      {"s.20D", "clip.20d", "clip.20d.20D"}, {"s.20D", "clip.60D", "clip.60D.20D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " \"" + c.text + "\"");
    Rig rig;
    rig.Load(c.source, 2);
    rig.Choose(1, 1);
    ASSERT_TRUE(rig.Copy(c.text, false));
    EXPECT_EQ(rig.Entries(), Sorted(Recorded(c.file), "SHA256SUMS"));
  }
}

// --- The bar ----------------------------------------------------------------

TEST(DiscProgress, StepsOfPackageThenExcerpt) {
  struct Case {
    const char* what;
    bool package;
    std::uint32_t checked;
    std::int32_t first, last;
    Strings percents;
  };
  const Strings pkg = {"0%", "1%", "2%", "3%", "4%", "6%", "8%", "10%", "12%", "14%", "16%"};
  auto then = [&pkg](Strings rest) {
    Strings all = pkg;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const Case cases[] = {
      {"blocks, package", true, 0xFFFFFFFFu, 2, 3, then({"58%", "100%", "100%"})},
      {"blocks, one block", false, 0xFFFFFFFFu, 2, 2, {"0%", "100%", "100%"}},
      {"blocks", false, 0xFFFFFFFFu, 1, 4, {"0%", "25%", "50%", "75%", "100%", "100%"}},
      {"subset, one block", false, Rig::kSubset, 3, 3, {"0%", "97%", "100%"}},
      {"subset", false, Rig::kSubset, 1, 2, {"0%", "49%", "97%", "100%"}},
      {"subset, package", true, Rig::kSubset, 1, 2, then({"57%", "97%", "100%"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Load("s.60D", 4);
    rig.Choose(c.first, c.last, c.checked);
    rig.MakePackage();
    ASSERT_TRUE(rig.Copy("clip", c.package));
    EXPECT_EQ(rig.percents, c.percents);
    EXPECT_EQ(rig.wiz.ProgressBar1.Value(), 100.0f);
    EXPECT_EQ(rig.wiz.mProgressBase, c.package ? 16 : 0);
  }
}

// --- The viewer package -------------------------------------------------------

TEST(ViewerPackage, LandsInItsLayoutAndKeepsEarlierExcerpts) {
  Rig rig;
  rig.Load("s.60D", 2);
  rig.Choose(1, 2);
  rig.MakePackage();
  ASSERT_TRUE(rig.Copy("clip", true));
  EXPECT_EQ(rig.Entries(), (Strings{"Autorun.inf", "SHA256SUMS", "Vistane", "Vistane Notes.txt", "Vistane.bat"}));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, Recorded("clip.60D")));
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(ReadAll(rig.Package(i)), ReadAll(rig.disc + (i < 3 ? "/" : "/Vistane/") +
                                              std::filesystem::path(rig.Package(i)).filename().string()))
        << i;

  // Written again onto the same disc: the package's own files are
  // replaced; the earlier excerpt and its record in the package folder, an
  // excerpt and a folder of the operator's at the root, and a file of the
  // operator's in the package folder stay as they were.
  const std::vector<std::uint8_t> earlier = ReadAll(rig.disc + "/Vistane/clip.60D");
  testing::WriteAll(rig.disc + "/old.60D", {1, 2, 3});
  std::filesystem::create_directory(rig.disc + "/Other");
  WriteText(rig.disc + "/Vistane/notes.txt", "the operator's");
  WriteText(rig.disc + "/Autorun.inf", "an older autorun");
  WriteText(rig.disc + "/Vistane/vslib.dll", "an older library");
  ASSERT_TRUE(rig.Copy("again", true));
  EXPECT_EQ(rig.Entries(),
            (Strings{"Autorun.inf", "Other", "SHA256SUMS", "Vistane", "Vistane Notes.txt", "Vistane.bat", "old.60D"}));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(Sorted(kViewerFiles, Recorded("again.60D")),
                                            Sorted(Recorded("clip.60D"), Strings{"notes.txt"})));
  EXPECT_EQ(ReadAll(rig.disc + "/Autorun.inf"), ReadAll(rig.Package(0)));
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/vslib.dll"), ReadAll(rig.Package(4)));
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/clip.60D"), earlier);
  const std::string kept = "the operator's";
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/notes.txt"), std::vector<std::uint8_t>(kept.begin(), kept.end()));
  EXPECT_EQ(ReadAll(rig.disc + "/old.60D"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Working files that killed excerpt writers left on the disc, at its root
// and in the package folder, go before the excerpt is copied (they would be
// burned with it); one whose writer still runs (it holds the writer's lock),
// A copy killed while it writes the excerpt leaves no part of it, nor of
// its record, under any name on the disc (the disc holds the package
// alone); the next copy writes the whole excerpt and leaves nothing of the
// killed one behind.
TEST(DiscLeftovers, ACopyKilledWhileItWritesTheExcerptLeavesNoPartOfIt) {
  Rig rig;
  rig.Load("s.60D", 6);
  rig.Choose(1, 6);
  rig.MakePackage();
  const pid_t child = ::fork();
  if (child == 0) {
    // Killed at the second yield once the bar is past the package.
    int past = 0;
    rig.ui.onYield = [&] {
      if (rig.wiz.ProgressBar1.Visible() && rig.wiz.ProgressBar1.Value() > ui::kPackageProgress && ++past == 2)
        ::raise(SIGKILL);
    };
    rig.Copy("clip", true);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it was killed";
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles)) << "no part of the excerpt under a name";

  ASSERT_TRUE(rig.Copy("clip", true));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, Recorded("clip.60D")));
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/clip.60D"), ReadAll(rig.choices.source));
}

// a link of that naming and a file of another naming stay.
TEST(DiscLeftovers, WhatAKilledWriterLeftGoesWhatARunningOneWritesStays) {
  Rig rig;
  rig.Load("s.60D", 2);
  rig.Choose(1, 2);
  rig.MakePackage();
  ASSERT_TRUE(std::filesystem::create_directory(rig.disc + "/Vistane"));
  for (const std::string& folder : {rig.disc, rig.disc + "/Vistane"}) {
    WriteText(folder + "/WAV1A2B.tmp", "dead");
    WriteText(folder + "/WAV-of-another-naming.tmp", "x");
  }
  WriteText(rig.disc + "/Vistane/WAVBEEF.tmp", "run");
  const int held = testing::HoldAsWriter(rig.disc + "/Vistane/WAVBEEF.tmp");
  ASSERT_GE(held, 0);
  ASSERT_EQ(::symlink("Autorun.inf", (rig.disc + "/WAV0C0C.tmp").c_str()), 0);

  ASSERT_TRUE(rig.Copy("clip", true));
  EXPECT_EQ(rig.Entries(), (Strings{"Autorun.inf", "SHA256SUMS", "Vistane", "Vistane Notes.txt", "Vistane.bat",
                                    "WAV-of-another-naming.tmp", "WAV0C0C.tmp"}));
  EXPECT_EQ(rig.Entries("/Vistane"),
            Sorted(Sorted(kViewerFiles, Recorded("clip.60D")), Strings{"WAV-of-another-naming.tmp", "WAVBEEF.tmp"}));
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/WAVBEEF.tmp"), (std::vector<std::uint8_t>{'r', 'u', 'n'}));
  ::close(held);
}

TEST(ViewerPackage, SizesRoundToKilobytesAndMegabytes) {
  struct Case {
    std::vector<std::int64_t> sizes;  // the files' sizes (the rest 0)
    std::vector<std::int32_t> counted;
    std::int32_t packageMB;
  };
  const Case cases[] = {
      {{0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{1}, {1024, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{1024, 1025}, {1024, 2048, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{1048576}, {1048576, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{1048576, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1048576, 0, 0, 0, 0, 0, 0, 0, 0, 1024}, 2},
      {{1047552, 1}, {1047552, 1024, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
  Rig rig;
  rig.Load("s.60D", 3);
  rig.Choose(1, 3);  // 6 MB
  for (const Case& c : cases) {
    std::vector<std::int64_t> sizes = c.sizes;
    sizes.resize(10, 0);
    rig.MakePackage(sizes);
    bool blnVS = true;
    EXPECT_EQ(rig.wiz.FilesSize(blnVS), 6 + c.packageMB);
    EXPECT_EQ(rig.wiz.mPackageFileSizes, c.counted);
    EXPECT_EQ(rig.wiz.mPackageFiles[9], rig.Package(9));
  }
  // Without the package: the excerpt's MB, the tables untouched.
  rig.wiz.mPackageFiles.clear();
  bool blnVS = false;
  EXPECT_EQ(rig.wiz.FilesSize(blnVS), 6);
  EXPECT_TRUE(rig.wiz.mPackageFiles.empty());
  EXPECT_TRUE(rig.ui.messages.empty());
}

// A file that is missing, cannot be measured, or makes the package 2 GiB or
// more: the question, naming it. No declines everything; Yes writes the
// excerpt alone, at the disc's root.
TEST(ViewerPackage, FileThatCannotBeCountedAsksTheQuestion) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> spoil;
    std::size_t named;
  };
  auto sparse = [](const std::string& path, std::int64_t size) {
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
  };
  const Case cases[] = {
      {"missing", [](Rig& r) { std::filesystem::remove(r.Package(4)); }, 4},
      {"a folder", [](Rig& r) { std::filesystem::remove(r.Package(0)); std::filesystem::create_directory(r.Package(0)); }, 0},
      {"2 GiB", [&](Rig& r) { sparse(r.Package(9), std::int64_t{1} << 31); }, 9},
      {"2 GiB in all", [&](Rig& r) { sparse(r.Package(3), std::int64_t{1} << 30); sparse(r.Package(5), std::int64_t{1} << 30); }, 5},
  };
  for (const Case& c : cases) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (yes ? ", Yes" : ", No"));
      Rig rig;
      rig.Load("s.60D", 2);
      rig.Choose(1, 2);
      rig.MakePackage();
      c.spoil(rig);
      rig.wiz.Text1.SetText("clip");
      rig.ui.messageAnswers = {yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No};
      bool blnVS = true;
      rig.wiz.mNeededMB = rig.wiz.FilesSize(blnVS);
      const platform::RecordedMessage asked{
          "Message",
          "The file (" + rig.Package(c.named) + ") can not be found! \r\nYou can only save the selected file but "
          "not the Vistane files. Do you want to continue?",
          platform::MessageButtons::YesNo};
      EXPECT_EQ(rig.ui.messages, std::vector<platform::RecordedMessage>{asked});
      EXPECT_EQ(rig.wiz.mNeededMB, yes ? 4 : 0);
      if (!yes) continue;
      EXPECT_TRUE(rig.wiz.CopyFiles(blnVS));
      EXPECT_EQ(rig.Entries(), Sorted(Recorded("clip.60D"), "SHA256SUMS"));
    }
  }
}

// --- Failures ------------------------------------------------------------------

// Blocks 1 to 3 of a three-block source chosen, with the camera subset or
// without, and the package already on the disc.
void ChooseThreeBlocksWithPackage(Rig& rig, bool subset) {
  rig.Load("s.60D", 3);
  rig.Choose(1, 3, subset ? Rig::kSubset : 0xFFFFFFFFu);
  rig.MakePackage();
}
// The disc after a failed copy: the package, and nothing of the excerpt.
void ExpectOnlyThePackage(Rig& rig) {
  EXPECT_EQ(rig.Entries(), (Strings{"Autorun.inf", "Vistane", "Vistane Notes.txt", "Vistane.bat"}));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles));
}
// Takes back every fault the cases below arm: the disc is sound again.
void Heal(platform::FaultyFileSystem& f) {
  f.write_limit = platform::FaultyFileSystem::kNever;
  f.fail_sync = f.fail_folder_sync = f.fail_create = false;
}

struct FaultCase {
  const char* what;
  std::function<void(platform::FaultyFileSystem&)> fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class DiscFault : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {};

// A disc that takes a write short, cannot flush or cannot create the file:
// false, no part of the excerpt, the package kept; then the same copy on a
// sound disc succeeds.
TEST_P(DiscFault, FailsLeavingNoExcerptAndARetryStartsClean) {
  const auto& [c, subset] = GetParam();
  Rig rig;
  ChooseThreeBlocksWithPackage(rig, subset);
  const std::string disc = rig.disc;
  // The excerpt's files, the excerpt while it has no name yet among them;
  // the package goes onto the disc as it should.
  rig.fs.applies_to = [disc](const std::string& path) {
    return path.starts_with(disc + "/Vistane/clip") || path == disc + "/Vistane/" + extract::kWorkingPrefix;
  };
  c.fault(rig.fs);
  EXPECT_FALSE(rig.Copy("clip", true));
  ExpectOnlyThePackage(rig);

  Heal(rig.fs);
  ASSERT_TRUE(rig.Copy("clip", true));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, Recorded("clip.60D")));
  if (!subset) {
    EXPECT_EQ(ReadAll(disc + "/Vistane/clip.60D"), ReadAll(rig.choices.source));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiscFault,
    ::testing::Combine(
        ::testing::Values(FaultCase{"ShortWrite", [](platform::FaultyFileSystem& f) { f.write_limit = 100000; }},
                          FaultCase{"FailedFlush", [](platform::FaultyFileSystem& f) { f.fail_sync = true; }},
                          FaultCase{"FailedFolderFlush", [](platform::FaultyFileSystem& f) { f.fail_folder_sync = true; }},
                          FaultCase{"FailedCreate", [](platform::FaultyFileSystem& f) { f.fail_create = true; }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) + (std::get<1>(info.param) ? "Subset" : "Blocks");
    });

// The package copy fails (a package file that reads short or cannot be
// made, a disc that fills up during a copy, a copy that cannot be flushed):
// false; the earlier excerpts in the package folder and at the root, with
// their records, stay as they were, no package file is left partly copied,
// and the disc's sums, which would list files it no longer holds, are gone.
TEST(ViewerPackageFault, AFailedCopyKeepsEarlierExcerpts) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> fault;
  };
  const Case cases[] = {
      {"a package file reads short",
       [](Rig& r) {
         const std::string from = r.Package(5);
         r.fs.applies_to = [from](const std::string& p) { return p == from; };
         r.fs.read_limit = 100;
       }},
      {"a package file cannot be made",
       [](Rig& r) {
         // The package's files in its folder, while they have no name yet.
         const std::string to = r.disc + "/Vistane/" + ui::kPackageWorkingPrefix;
         r.fs.applies_to = [to](const std::string& p) { return p == to; };
         r.fs.fail_create = true;
       }},
      {"the disc fills up during a copy",
       [](Rig& r) {
         // The package's files in its folder, while they have no name yet.
         const std::string to = r.disc + "/Vistane/" + ui::kPackageWorkingPrefix;
         r.fs.applies_to = [to](const std::string& p) { return p == to; };
         r.fs.write_limit = 50;
       }},
      {"the flush of a copy fails",
       [](Rig& r) {
         const std::string disc = r.disc;
         r.fs.applies_to = [disc](const std::string& p) { return p.starts_with(disc + "/"); };
         r.fs.fail_sync = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Load("s.60D", 2);
    rig.Choose(1, 2);
    rig.MakePackage(std::vector<std::int64_t>(10, 3000));
    ASSERT_TRUE(rig.Copy("clip", true));
    testing::WriteAll(rig.disc + "/old.60D", {1, 2, 3});
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& name : Recorded("clip.60D")) before[name] = ReadAll(rig.disc + "/Vistane/" + name);
    ASSERT_TRUE(std::filesystem::exists(rig.disc + "/SHA256SUMS"));

    c.fault(rig);
    EXPECT_FALSE(rig.Copy("again", true));
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadAll(rig.disc + "/Vistane/" + name), bytes) << name;
    EXPECT_EQ(ReadAll(rig.disc + "/old.60D"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(rig.disc + "/SHA256SUMS")) << "no list of files the disc no longer holds";
    EXPECT_FALSE(std::filesystem::exists(rig.disc + "/Vistane/again.60D"));
    // Every package file on the disc is whole.
    for (std::size_t i = 0; i < 10; ++i) {
      const std::string on = rig.disc + (i < 3 ? "/" : "/Vistane/") + platform::LastPathPart(rig.Package(i));
      if (std::filesystem::exists(on)) {
        EXPECT_EQ(ReadAll(on), ReadAll(rig.Package(i))) << on;
      }
    }
    // Once the fault is gone, the same copy goes through.
    rig.fs.read_limit = platform::FaultyFileSystem::kNever;
    Heal(rig.fs);
    ASSERT_TRUE(rig.Copy("again", true));
    EXPECT_EQ(rig.Entries("/Vistane"), Sorted(Sorted(kViewerFiles, Recorded("again.60D")), Recorded("clip.60D")));
  }
}

class FullDisc : public ::testing::TestWithParam<bool> {};

// A disc folder on a small volume that fills up mid-copy: false and no
// partial excerpt.
TEST_P(FullDisc, GivesFalseAndNoExcerpt) {
  testing::ScratchVolume volume(testing::VolumeKind::Tmpfs, 4);
  if (!volume.ok()) GTEST_SKIP() << volume.why();
  Rig rig(volume.path());
  rig.Load("s.60D", 12, 40);  // 24 MB; its subset takes more than 8 MB
  rig.Choose(1, 12, GetParam() ? Rig::kSubset : 0xFFFFFFFFu);
  EXPECT_FALSE(rig.Copy("clip", false));
  EXPECT_TRUE(rig.Entries().empty());
  EXPECT_EQ(rig.ui.MessageTexts(), Strings{extract::kErrorWritingMessage});
}

INSTANTIATE_TEST_SUITE_P(Engines, FullDisc, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Subset" : "Blocks"; });

// A source that has gone since it was loaded fails the copy before the disc
// is touched, rather than writing blocks of zeros.
TEST(DiscSource, VanishedSourceFailsBeforeTheDiscIsTouched) {
  for (const bool subset : {false, true}) {
    SCOPED_TRACE(subset ? "subset" : "blocks");
    Rig rig;
    rig.Load("s.60D", 2);
    rig.Choose(1, 2, subset ? Rig::kSubset : 0xFFFFFFFFu);
    rig.MakePackage();
    std::filesystem::remove(rig.choices.source);
    EXPECT_FALSE(rig.Copy("clip", true));
    EXPECT_TRUE(rig.Entries().empty());
    EXPECT_EQ(rig.ui.MessageTexts(), Strings{extract::kErrorReadingMessage});
  }
}

// A block the source delivers short is left out with its message, and the
// copy goes on: the disc gets the excerpt of what could be read, and the
// wizard reports it saved.
TEST(DiscSource, ShortReadLeavesTheBlockOutAndSucceeds) {
  for (const bool subset : {false, true}) {
    SCOPED_TRACE(subset ? "subset" : "blocks");
    Rig rig;
    const std::string src = rig.Load("s.60D", 3);
    rig.Choose(1, 3, subset ? Rig::kSubset : 0xFFFFFFFFu);
    const auto whole = ReadAll(src);
    std::filesystem::resize_file(src, 2 * BlockSize + BlockSize / 2);
    EXPECT_TRUE(rig.Copy("clip", false));
    EXPECT_EQ(rig.ui.MessageTexts(), Strings{extract::kErrorReadingMessage});
    const auto out = ReadAll(rig.disc + "/clip.60D");
    if (!subset) {
      EXPECT_EQ(out, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 2 * BlockSize));
    }
    EXPECT_FALSE(out.empty());
  }
}

// --- The export record and SHA256SUMS ----------------------------------------

// `sha256sum -c file` run in folder: true when every line checks.
bool Sha256sumPasses(const std::string& folder, const std::string& file) {
  const testing::CliResult r =
      testing::RunProgram({"/bin/sh", "-c", "cd \"$1\" && sha256sum --quiet --strict -c \"$2\"", "sh", folder, file});
  EXPECT_TRUE(r.out.empty() && r.err.empty()) << r.out << r.err;
  return r.exited && r.status == 0;
}

// Every regular file below the disc folder but SHA256SUMS, by its path
// relative to it, sorted.
Strings FilesOnDisc(const std::string& disc) {
  Strings files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(disc))
    if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), disc).generic_string());
  std::erase(files, std::string("SHA256SUMS"));
  std::sort(files.begin(), files.end());
  return files;
}

// The paths SHA256SUMS lists, in its order, sha256sum's escapes undone.
Strings PathsInSums(const std::string& disc) {
  Strings paths;
  std::ifstream in(disc + "/SHA256SUMS");
  for (std::string line; std::getline(in, line);) {
    const bool escaped = line.starts_with("\\");
    const std::string text = line.size() > 66u + escaped ? line.substr(66 + escaped) : line;
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (escaped && text[i] == '\\' && i + 1 < text.size()) {
        const char e = text[++i];
        path += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
      } else {
        path += text[i];
      }
    }
    paths.push_back(path);
  }
  return paths;
}

std::optional<evidence::Record> RecordOf(const std::string& excerpt) {
  const std::string text = testing::ReadText(evidence::RecordPathOf(excerpt));
  std::string why;
  std::optional<evidence::Record> record = evidence::ParseRecord(text, &why);
  EXPECT_TRUE(record) << why;
  return record;
}

// The disc after a copy: the excerpt's own .sha256 and the disc's SHA256SUMS
// pass sha256sum -c, SHA256SUMS lists every file on the disc in order, the
// record says what was cut, and trimora-cli verify proves the excerpt
// against its source.
void ExpectRecordedDisc(const Rig& rig, const std::string& folder, const std::string& name, std::int32_t first,
                        std::int32_t last, bool subset) {
  EXPECT_TRUE(Sha256sumPasses(folder, name + ".sha256"));
  EXPECT_TRUE(Sha256sumPasses(rig.disc, "SHA256SUMS"));
  EXPECT_EQ(PathsInSums(rig.disc), FilesOnDisc(rig.disc));
  const testing::CliResult verify = testing::RunCli({"verify", folder + "/" + name, "--source", rig.choices.source});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  const std::optional<evidence::Record> record = RecordOf(folder + "/" + name);
  if (!record) return;
  EXPECT_EQ(record->sourcePath, rig.choices.source);
  EXPECT_EQ(record->firstBlock, first);
  EXPECT_EQ(record->lastBlock, last);
  EXPECT_EQ(record->engine, subset ? "camera-filter" : "block-copy");
  EXPECT_EQ(record->cameras, rig.kept);
  EXPECT_FALSE(rig.kept.empty());
  EXPECT_EQ(record->excerptName, name);
  const auto bytes = ReadAll(folder + "/" + name);
  EXPECT_EQ(record->excerptSize, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(record->blockSha256.size(), (bytes.size() + BlockSize - 1) / BlockSize);
  if (subset) {
    EXPECT_FALSE(record->sourceRangeSha256);
  } else {
    const auto whole = ReadAll(rig.choices.source);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(whole.begin() + (first - 1) * BlockSize, whole.begin() + last * BlockSize));
    EXPECT_EQ(record->sourceRangeSha256, record->excerptSha256);
  }
}

class DiscRecord : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// With and without the package, by either engine: the record beside the
// excerpt and SHA256SUMS at the root. A second copy onto the same disc under
// the same name, of another range and the other engine, replaces the
// record and SHA256SUMS, which then cover the operator's files put there
// meanwhile too (a name with a backslash in sha256sum's escaped form).
TEST_P(DiscRecord, ChecksWithSha256sumAndARetryReplacesIt) {
  const auto& [package, subset] = GetParam();
  Rig rig;
  rig.Load("s.60D", 4);
  rig.MakePackage();
  const std::string folder = package ? rig.disc + "/Vistane" : rig.disc;
  rig.Choose(2, 3, subset ? Rig::kSubset : 0xFFFFFFFFu);
  ASSERT_TRUE(rig.Copy("clip", package));
  ExpectRecordedDisc(rig, folder, "clip.60D", 2, 3, subset);
  EXPECT_TRUE(rig.ui.messages.empty());

  std::filesystem::create_directory(rig.disc + "/Other");
  WriteText(rig.disc + "/Other/odd\\name.txt", "kept");
  WriteText(rig.disc + "/old.60D", "an earlier excerpt");
  rig.Choose(1, 4, subset ? 0xFFFFFFFFu : Rig::kSubset);
  ASSERT_TRUE(rig.Copy("clip", package));
  ExpectRecordedDisc(rig, folder, "clip.60D", 1, 4, !subset);
  if (package) {
    EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, Recorded("clip.60D")));
    EXPECT_EQ(rig.Entries(), (Strings{"Autorun.inf", "Other", "SHA256SUMS", "Vistane", "Vistane Notes.txt",
                                      "Vistane.bat", "old.60D"}));
  } else {
    EXPECT_EQ(rig.Entries(), Sorted(Recorded("clip.60D"), Strings{"Other", "SHA256SUMS", "old.60D"}));
  }
  EXPECT_TRUE(rig.ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DiscRecord, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Package" : "Alone") +
                                  (std::get<1>(info.param) ? "Subset" : "Blocks");
                         });

// The user's setting off: the copy writes no record and no SHA256SUMS, and
// takes away those of an earlier copy, which would no longer be true.
TEST(DiscRecordSetting, OffWritesNoneAndRemovesStaleOnes) {
  Rig rig;
  rig.Load("s.60D", 3);
  rig.MakePackage();
  rig.Choose(1, 2);
  ASSERT_TRUE(rig.Copy("clip", true));
  ASSERT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, Recorded("clip.60D")));
  rig.RecordOff();
  rig.Choose(2, 3);
  ASSERT_TRUE(rig.Copy("clip", true));
  EXPECT_EQ(rig.Entries(), (Strings{"Autorun.inf", "Vistane", "Vistane Notes.txt", "Vistane.bat"}));
  EXPECT_EQ(rig.Entries("/Vistane"), Sorted(kViewerFiles, "clip.60D"));
  const auto whole = ReadAll(rig.choices.source);
  EXPECT_EQ(ReadAll(rig.disc + "/Vistane/clip.60D"), std::vector<std::uint8_t>(whole.begin() + BlockSize, whole.end()));
  EXPECT_TRUE(rig.ui.messages.empty());
}

struct RecordFaultCase {
  const char* what;
  const char* file;  // the file that fails, by how its path ends
  std::function<void(platform::FaultyFileSystem&)> fault;
};
void PrintTo(const RecordFaultCase& c, std::ostream* os) { *os << c.what << " (" << c.file << ")"; }

class DiscRecordFault : public ::testing::TestWithParam<std::tuple<RecordFaultCase, bool>> {};

// A disc that fills or fails while the record or SHA256SUMS is written:
// false with the reason, and no part of the excerpt, its record or
// SHA256SUMS on the disc; the package stays. A retry on a sound disc then
// writes them all.
TEST_P(DiscRecordFault, GivesFalseAndTakesTheExcerptOff) {
  const auto& [c, subset] = GetParam();
  Rig rig;
  ChooseThreeBlocksWithPackage(rig, subset);
  const std::string file = c.file;
  rig.fs.applies_to = [file](const std::string& path) {
    return path.ends_with(file) || path.ends_with(evidence::WorkingPrefixOf(file));
  };
  c.fault(rig.fs);
  EXPECT_FALSE(rig.Copy("clip", true));
  ExpectOnlyThePackage(rig);
  const Strings messages = rig.ui.MessageTexts();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(ui::kRecordNotOnDiscMessage)) << messages[0];
  EXPECT_NE(messages[0].find(file), std::string::npos) << messages[0];

  Heal(rig.fs);
  ASSERT_TRUE(rig.Copy("clip", true));
  ExpectRecordedDisc(rig, rig.disc + "/Vistane", "clip.60D", 1, 3, subset);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiscRecordFault,
    ::testing::Combine(
        ::testing::Values(
            RecordFaultCase{"FullAtSha256", ".sha256", [](platform::FaultyFileSystem& f) { f.write_limit = 10; }},
            RecordFaultCase{"FullAtRecord", ".record.json", [](platform::FaultyFileSystem& f) { f.write_limit = 100; }},
            RecordFaultCase{"NoRecordFile", ".record.json", [](platform::FaultyFileSystem& f) { f.fail_create = true; }},
            RecordFaultCase{"FullAtSums", "/SHA256SUMS", [](platform::FaultyFileSystem& f) { f.write_limit = 100; }},
            RecordFaultCase{"SumsNotFlushed", "/SHA256SUMS", [](platform::FaultyFileSystem& f) { f.fail_sync = true; }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) + (std::get<1>(info.param) ? "Subset" : "Blocks");
    });

}  // namespace
}  // namespace trimora
