// `cmake --install` of the disc program, into a DESTDIR of the test's own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/disc_drives.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"

extern char** environ;

namespace trimora::disc {
namespace {

namespace fs = std::filesystem;
using trimora::testing::ReadText;

constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// cmake --install of the disc component with DESTDIR=destdir; its status.
int Install(const std::string& destdir) {
  std::vector<std::string> argv = {TRIMORA_CMAKE, "--install", TRIMORA_BUILD_DIR, "--component", "disc", "--prefix",
                                   "/opt/trimora-test"};
  std::vector<char*> a;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  std::vector<std::string> env = {"DESTDIR=" + destdir};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DESTDIR=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Installed into DESTDIR/opt/trimora-test: the program under its names and
// the install's own settings file, read as the lowest machine layer by the
// installed programs, where they find the disc program and, on a machine
// without recorders, the default image recorder in the user's disc folder.
// Nothing lands outside the prefix, and installing again changes nothing.
TEST(DiscInstall, InstallsBothNamesAndItsOwnSettingsInsideThePrefix) {
  testing::TempDir dest;
  ASSERT_EQ(Install(dest.path()), 0);
  const std::string settings = dest.path() + "/opt/trimora-test/share/trimora/registry.reg";
  const std::string once = ReadText(settings);
  ASSERT_FALSE(once.empty());
  ASSERT_EQ(Install(dest.path()), 0);
  EXPECT_EQ(ReadText(settings), once) << "installing again changes nothing";
  EXPECT_EQ(testing::EntriesOf(dest.path()), std::vector<std::string>{"opt"});
  EXPECT_EQ(testing::EntriesOf(dest.path() + "/opt"), std::vector<std::string>{"trimora-test"});

  const std::string bin = dest.path() + "/opt/trimora-test/libexec/trimora/";
  EXPECT_TRUE(fs::is_regular_file(bin + "trimora-disc"));
  for (const char* name : {"DirectCD", "DrgToDsc"})
    EXPECT_TRUE(fs::equivalent(bin + name, bin + "trimora-disc")) << name;

  platform::PosixFileSystem files;
  platform::RegistryFileStore store(files, std::vector<std::string>{settings, dest.File("machine.reg")}, "");
  auto text = [&](const std::string& key, const std::string& value) {
    const std::optional<platform::SettingValue> v = store.Query(platform::SettingsRoot::LocalMachine, key, value);
    return v ? v->data.substr(0, v->data.find('\0')) : std::string("(none)");
  };
  EXPECT_EQ(text(std::string(kAppPaths) + "DirectCD.exe", ""), "/opt/trimora-test/libexec/trimora/DirectCD");
  EXPECT_EQ(text(std::string(kAppPaths) + "DrgToDsc.exe", ""), "/opt/trimora-test/libexec/trimora/DrgToDsc");

  platform::PosixSystem system;
  platform::RecordingSystem noDrives(system);
  const platform::CdRecorder fallback = {"Image recorder", "/home/op/.local/state/trimora/discs/excerpt.iso", true,
                                         "/home/op/.local/state/trimora/discs/excerpt.iso.disc", 700LL * 1048576};
  EXPECT_EQ(disc::DiscDrives(noDrives, store, "/home/op/.local/state/trimora/discs"),
            std::vector<platform::CdRecorder>{fallback});

  // The machine's own file, read above the install's, overrides it.
  {
    std::ofstream out(dest.File("machine.reg"), std::ios::binary);
    out << "Windows Registry Editor Version 5.00\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DrgToDsc.exe]\n@=-\n"
           "[-HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Default Image Recorder]\n";
  }
  EXPECT_EQ(text(std::string(kAppPaths) + "DrgToDsc.exe", ""), "(none)");
  EXPECT_EQ(disc::DiscDrives(noDrives, store, "/home/op/.local/state/trimora/discs"),
            std::vector<platform::CdRecorder>{});
}

}  // namespace
}  // namespace trimora::disc
