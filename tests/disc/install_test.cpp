// `cmake --install` of the disc program, into a DESTDIR of the test's own:
// the program under its two names, and both App Paths entries merged into
// the machine's settings file, as the installed Trimora's settings store
// reads them; what the file held before stays, an older entry is replaced,
// and installing again changes nothing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/temp_dir.h"

extern char** environ;

namespace trimora::disc {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

TEST(DiscInstall, InstallsBothNamesAndRegistersThemInTheMachineSettings) {
  testing::TempDir dest;
  const std::string settings = dest.path() + TRIMORA_MACHINE_SETTINGS;
  fs::create_directories(fs::path(settings).parent_path());
  {
    std::ofstream out(settings, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"X\"=\"kept\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe]\r\n"
           "@=\"/old/DirectCD\"\r\n\"Stale\"=\"1\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Last]\r\n\"Z\"=\"kept too\"\r\n";
  }
  ASSERT_EQ(Install(dest.path()), 0);
  const std::string once = Slurp(settings);
  ASSERT_EQ(Install(dest.path()), 0);
  EXPECT_EQ(Slurp(settings), once) << "installing again changes nothing";

  const std::string bin = dest.path() + "/opt/trimora-test/libexec/trimora/";
  EXPECT_TRUE(fs::is_regular_file(bin + "trimora-disc"));
  for (const char* name : {"DirectCD", "DrgToDsc"})
    EXPECT_TRUE(fs::equivalent(bin + name, bin + "trimora-disc")) << name;

  platform::PosixSystem system;
  platform::RegistryFileStore store(system, settings, "");
  auto text = [&](const std::string& key, const std::string& value) {
    const std::optional<platform::SettingValue> v = store.Query(platform::SettingsRoot::LocalMachine, key, value);
    return v ? v->data.substr(0, v->data.find('\0')) : std::string("(none)");
  };
  EXPECT_EQ(text(std::string(kAppPaths) + "DirectCD.exe", ""), "/opt/trimora-test/libexec/trimora/DirectCD");
  EXPECT_EQ(text(std::string(kAppPaths) + "DirectCD.exe", "Stale"), "(none)") << "the older entry is replaced";
  EXPECT_EQ(text(std::string(kAppPaths) + "DrgToDsc.exe", ""), "/opt/trimora-test/libexec/trimora/DrgToDsc");
  EXPECT_EQ(text("Software\\Other", "X"), "kept");
  EXPECT_EQ(text("Software\\Last", "Z"), "kept too");
}

}  // namespace
}  // namespace trimora::disc
