// The registry-file settings store and ReadRegString over it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "tests/common/temp_dir.h"
#include "ui/common/registry.h"

namespace trimora {
namespace {

using platform::RegistryFileStore;
using platform::SettingsRoot;
using platform::SettingType;
using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
  testing::WriteAll(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

constexpr const char* kMachine = R"(Windows Registry Editor Version 5.00

; App Paths of the CD program
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\DirectCD.exe]
@="C:\\Program Files\\Roxio\\DirectCD.exe"
"Path"="C:\\Program Files\\Roxio"

[HKEY_LOCAL_MACHINE\Software\Trimora\Values]
"Plain"="text"
"Quoted"="say \"hi\" \\ back"
"Empty"=""
"WithNul"=hex(1):61,00,62,00,00,00,63,00,00,00
"NoNul"=hex(1):61,00,62,00
"Long"=hex(1):41,00,42,00,\
  43,00,00,00
"Expand"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"Number"=dword:0000000a
"Binary"=hex:01,02
"Multi"=hex(7):61,00,00,00,00,00
"Removed"="x"
"Removed"=-
"Unicode"="Grüße"
"Broken"="no closing quote
"Spaced" = "around the equals sign"

[HKEY_CURRENT_USER\Software\Trimora\Values]
"Plain"="user value in the machine file"

[HKEY_LOCAL_MACHINE\Software\Gone\Sub]
"Value"="dropped below"
[-HKEY_LOCAL_MACHINE\Software\Gone]
)";

constexpr const char* kUser = R"(REGEDIT4

[HKEY_CURRENT_USER\Software\Trimora\Values]
"Plain"="user text"

[HKEY_LOCAL_MACHINE\Software\Trimora\Values]
"UserOnly"="not the machine's"
)";

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : store(system, dir.File("machine.reg"), dir.File("user.reg")) {
    WriteText(dir.File("machine.reg"), kMachine);
    WriteText(dir.File("user.reg"), kUser);
  }
  std::string Read(SettingsRoot root, const std::string& key, const std::string& name) {
    return ui::ReadRegString(store, root, key, name, "dflt");
  }
  TempDir dir;
  platform::PosixSystem system;
  RegistryFileStore store;
};

TEST_F(SettingsTest, ReadRegStringFollowsTheTypeAndNulRules) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Plain", "text"},
      {"plain", "text"},  // value names ignore case
      {"Quoted", "say \"hi\" \\ back"},
      {"Empty", ""},  // an empty string is a value, not the default
      {"WithNul", "ab"},  // cut at the first NUL
      {"NoNul", "ab"},    // no NUL: taken whole
      {"Long", "ABC"},    // continued hex line
      {"Expand", "dflt"},  // expandable string: not a plain string
      {"Number", "dflt"},
      {"Binary", "dflt"},
      {"Multi", "dflt"},
      {"Removed", "dflt"},
      {"Unicode", "Grüße"},
      {"Broken", "dflt"},
      {"Spaced", "around the equals sign"},
      {"Missing", "dflt"},
      {"", "dflt"},  // the key has no unnamed value
      {"UserOnly", "dflt"},  // machine values come from the machine file only
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", c.name), c.expected) << c.name;
}

TEST_F(SettingsTest, EmptyValueNameReadsTheUnnamedValue) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe";
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, key, ""), "C:\\Program Files\\Roxio\\DirectCD.exe");
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, key, "Path"), "C:\\Program Files\\Roxio");
  // Key names ignore case, as the registry's do.
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, "software\\microsoft\\windows\\currentversion\\app paths\\directcd.exe", ""),
            "C:\\Program Files\\Roxio\\DirectCD.exe");
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, key + "\\Sub", ""), "dflt");
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", ""), "dflt");
}

TEST_F(SettingsTest, RootsComeFromTheirOwnFilesAndRemovedKeysAreGone) {
  EXPECT_EQ(Read(SettingsRoot::CurrentUser, "Software\\Trimora\\Values", "Plain"), "user text");
  EXPECT_EQ(Read(SettingsRoot::CurrentUser, "Software\\Trimora\\Values", "UserOnly"), "dflt");
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, "Software\\Gone\\Sub", "Value"), "dflt");

  auto v = store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Number");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, SettingType::Dword);
  EXPECT_EQ(v->data, std::string("\x0a\0\0\0", 4));
  v = store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Expand");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, SettingType::ExpandString);
  EXPECT_EQ(v->data, std::string("%HOME%\0", 7));
}

TEST_F(SettingsTest, MissingOrUnreadableFilesGiveTheDefault) {
  RegistryFileStore none(system, dir.File("absent.reg"), "");
  EXPECT_EQ(ui::ReadRegString(none, SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Plain", "d"), "d");
  EXPECT_EQ(ui::ReadRegString(none, SettingsRoot::CurrentUser, "Software\\Trimora\\Values", "Plain", "d"), "d");
  RegistryFileStore folder(system, dir.path(), dir.path());
  EXPECT_EQ(ui::ReadRegString(folder, SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Plain", "d"), "d");
}

TEST_F(SettingsTest, Utf16FileWithByteOrderMarkIsRead) {
  // Latin-1 letters only, so the UTF-16 form is each code point in two bytes.
  std::string latin1 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"A\"=\"\xE9t\xE9\"\r\n";
  std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
  for (char c : latin1) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  testing::WriteAll(dir.File("utf16.reg"), bytes);
  RegistryFileStore utf16(system, dir.File("utf16.reg"), "");
  EXPECT_EQ(ui::ReadRegString(utf16, SettingsRoot::LocalMachine, "Software\\X", "A", "d"), "\xC3\xA9t\xC3\xA9");
}

// The store reads its files through the system seam and nowhere else.
TEST(SettingsFiles, FilesAreReadThroughTheSystem) {
  struct ServedSystem : platform::SystemWrapper {
    using SystemWrapper::SystemWrapper;
    std::vector<std::string> asked;
    bool ReadFile(const std::string& path, std::string* contents) override {
      asked.push_back(path);
      if (path != "/served/user.reg") return false;
      *contents = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"served\"\n";
      return true;
    }
  };
  platform::PosixSystem posix;
  ServedSystem served(posix);
  RegistryFileStore store(served, "/served/machine.reg", "/served/user.reg");
  EXPECT_EQ(ui::ReadRegString(store, SettingsRoot::CurrentUser, "Software\\X", "A", "d"), "served");
  EXPECT_EQ(ui::ReadRegString(store, SettingsRoot::LocalMachine, "Software\\X", "A", "d"), "d");
  EXPECT_EQ(served.asked, (std::vector<std::string>{"/served/user.reg", "/served/machine.reg"}));
}

TEST(SettingsFiles, EnvironmentChoosesTheFiles) {
  const char* saved = getenv("TRIMORA_REGISTRY_DIR");
  std::string savedDir = saved ? saved : "";
  const char* savedXdg = getenv("XDG_CONFIG_HOME");
  std::string savedXdgValue = savedXdg ? savedXdg : "";
  platform::PosixSystem system;

  setenv("TRIMORA_REGISTRY_DIR", "/tmp/regs", 1);
  RegistryFileStore a = RegistryFileStore::FromEnvironment(system);
  EXPECT_EQ(a.machineFile(), "/tmp/regs/machine.reg");
  EXPECT_EQ(a.userFile(), "/tmp/regs/user.reg");

  unsetenv("TRIMORA_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", "/home/op/.cfg", 1);
  RegistryFileStore b = RegistryFileStore::FromEnvironment(system);
  EXPECT_EQ(b.machineFile(), "/etc/xdg/trimora/registry.reg");
  EXPECT_EQ(b.userFile(), "/home/op/.cfg/trimora/registry.reg");

  if (saved) setenv("TRIMORA_REGISTRY_DIR", savedDir.c_str(), 1);
  if (savedXdg) {
    setenv("XDG_CONFIG_HOME", savedXdgValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace trimora
