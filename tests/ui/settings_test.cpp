// The registry-file settings store and ReadRegString over it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/posix/settings_store.h"
#include "tests/common/environment.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_files.h"
#include "ui/common/registry.h"

namespace trimora {
namespace {

using platform::RegistryFileStore;
using platform::SettingsRoot;
using platform::SettingType;
using testing::TempDir;
using trimora::testing::WriteText;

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
"TypedNumber"=hex(4):0b,00,00,00
"ShortNumber"=hex(4):0b,00
"LongNumber"=hex(b):01,02,03,04
"Binary"=hex:01,02
"Multi"=hex(7):61,00,00,00,00,00
"Removed"="x"
"Removed"=-
"Unicode"="Grüße"
"Broken"="no closing quote
"Spaced" = "around the equals sign"

[HKEY_CURRENT_USER\Software\Trimora\Values]
"Plain"="user value in the machine file"

[HKEY_LOCAL_MACHINE\\Software\Trimora\Doubled\]
"Value"="a key path written with more '\' at its ends"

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
  SettingsTest() : store(files, dir.File("machine.reg"), dir.File("user.reg")) {
    WriteText(dir.File("machine.reg"), kMachine);
    WriteText(dir.File("user.reg"), kUser);
  }
  std::string Read(SettingsRoot root, const std::string& key, const std::string& name) {
    return ui::ReadRegString(store, root, key, name, "dflt");
  }
  TempDir dir;
  platform::PosixFileSystem files;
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
  // A '\' more or less at either end of a key path names the same key.
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, "Software\\Trimora\\Doubled", "Value"),
            "a key path written with more '\\' at its ends");
  EXPECT_EQ(Read(SettingsRoot::LocalMachine, "\\Software\\Trimora\\Doubled", "Value"),
            "a key path written with more '\\' at its ends");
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
  v = store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "TypedNumber");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, SettingType::Dword);
  EXPECT_EQ(v->data, std::string("\x0b\0\0\0", 4));
  // A number of another length than its type's is no value.
  EXPECT_FALSE(store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "ShortNumber"));
  EXPECT_FALSE(store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "LongNumber"));
  v = store.Query(SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Expand");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, SettingType::ExpandString);
  EXPECT_EQ(v->data, std::string("%HOME%\0", 7));
}

// A section names its root in full or by its short name, in any case; a
// name that only begins like a root's, or the other root's, is not read.
TEST(SettingsFormat, SectionsNameTheirRootInFullOrShort) {
  struct Case {
    const char* header;
    SettingsRoot root;
    const char* key;  // nullptr: the section is not read for root
  };
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\K", SettingsRoot::LocalMachine, "Software\\K"},
      {"HKLM\\Software\\K", SettingsRoot::LocalMachine, "Software\\K"},
      {"hklm\\Software\\K", SettingsRoot::LocalMachine, "Software\\K"},
      {"HKLM", SettingsRoot::LocalMachine, ""},
      {"HKEY_CURRENT_USER\\Software\\K", SettingsRoot::CurrentUser, "Software\\K"},
      {"HKCU\\Software\\K", SettingsRoot::CurrentUser, "Software\\K"},
      {"hKcU\\Software\\K", SettingsRoot::CurrentUser, "Software\\K"},
      {"HKCU", SettingsRoot::CurrentUser, ""},
      {"HKCU\\Software\\K", SettingsRoot::LocalMachine, nullptr},
      {"HKLM\\Software\\K", SettingsRoot::CurrentUser, nullptr},
      {"HKLMX\\Software\\K", SettingsRoot::LocalMachine, nullptr},
      {"HKL\\Software\\K", SettingsRoot::LocalMachine, nullptr},
      {"HKCUSoftware\\K", SettingsRoot::CurrentUser, nullptr},
      {"HKEY_USERS\\Software\\K", SettingsRoot::CurrentUser, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("REGEDIT4\n[") + c.header + "]\n\"V\"=\"here\"\n";
    const std::string key = c.key ? c.key : "Software\\K";
    const std::optional<platform::SettingValue> v = platform::FindInRegistryExport(text, c.root, key, "V");
    EXPECT_EQ(v.has_value(), c.key != nullptr) << c.header;
    if (v) {
      EXPECT_EQ(v->data, std::string("here\0", 5)) << c.header;
    }
  }
}

TEST_F(SettingsTest, MissingOrUnreadableFilesGiveTheDefault) {
  RegistryFileStore none(files, dir.File("absent.reg"), "");
  EXPECT_EQ(ui::ReadRegString(none, SettingsRoot::LocalMachine, "Software\\Trimora\\Values", "Plain", "d"), "d");
  EXPECT_EQ(ui::ReadRegString(none, SettingsRoot::CurrentUser, "Software\\Trimora\\Values", "Plain", "d"), "d");
  RegistryFileStore folder(files, dir.path(), dir.path());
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
  RegistryFileStore utf16(files, dir.File("utf16.reg"), "");
  EXPECT_EQ(ui::ReadRegString(utf16, SettingsRoot::LocalMachine, "Software\\X", "A", "d"), "\xC3\xA9t\xC3\xA9");
}

// The store reads its files through the file seam and nowhere else.
TEST(SettingsFiles, FilesAreReadThroughTheFileSystem) {
  struct ServedFiles : platform::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    std::vector<std::string> asked;
    bool ReadFile(const std::string& path, std::string* contents) override {
      asked.push_back(path);
      if (path != "/served/user.reg") return false;
      *contents = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"served\"\n";
      return true;
    }
  };
  platform::PosixFileSystem posix;
  ServedFiles served(posix);
  RegistryFileStore store(served, "/served/machine.reg", "/served/user.reg");
  EXPECT_EQ(ui::ReadRegString(store, SettingsRoot::CurrentUser, "Software\\X", "A", "d"), "served");
  EXPECT_EQ(ui::ReadRegString(store, SettingsRoot::LocalMachine, "Software\\X", "A", "d"), "d");
  EXPECT_EQ(served.asked, (std::vector<std::string>{"/served/user.reg", "/served/machine.reg"}));
}

// Many queries read and parse each file once; a file that changes is read
// again at the next query, one that does not is not.
TEST(SettingsFiles, FilesAreParsedOnceAndAgainOnlyWhenTheyChange) {
  struct CountingFiles : platform::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    int reads = 0;
    bool ReadFile(const std::string& path, std::string* contents) override {
      ++reads;
      return FileSystemWrapper::ReadFile(path, contents);
    }
  };
  TempDir dir;
  platform::PosixFileSystem posix;
  CountingFiles counting(posix);
  WriteText(dir.File("machine.reg"), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"A\"=\"first\"\n");
  WriteText(dir.File("user.reg"), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"user\"\n");
  RegistryFileStore store(counting, dir.File("machine.reg"), dir.File("user.reg"));
  auto read = [&](SettingsRoot root) { return ui::ReadRegString(store, root, "Software\\X", "A", "(none)"); };
  // A file read within a tick of the file times after it changed is read
  // again at the next query, until it is older than that.
  auto settled = [&] {
    const int before = counting.reads;
    EXPECT_EQ(read(SettingsRoot::LocalMachine), "first");
    EXPECT_EQ(read(SettingsRoot::CurrentUser), "user");
    return counting.reads == before;
  };
  ASSERT_TRUE(testing::Eventually(settled)) << "the files are read at every query";
  const int reads = counting.reads;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(read(SettingsRoot::LocalMachine), "first");
    ASSERT_EQ(read(SettingsRoot::CurrentUser), "user");
  }
  EXPECT_EQ(counting.reads, reads);
  WriteText(dir.File("machine.reg"), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"A\"=\"changed\"\n");
  EXPECT_EQ(read(SettingsRoot::LocalMachine), "changed");
  EXPECT_EQ(counting.reads, reads + 1);
  EXPECT_EQ(read(SettingsRoot::CurrentUser), "user");
  EXPECT_EQ(counting.reads, reads + 1) << "the file that did not change is not read again";
  std::filesystem::remove(dir.File("user.reg"));
  EXPECT_EQ(read(SettingsRoot::CurrentUser), "(none)") << "a file that has gone has no values";
}

// The machine's layers are read lowest first as one text: a later layer's
// value, or its removal, overrides an earlier one's; a missing layer is empty.
TEST_F(SettingsTest, LaterMachineLayersOverrideEarlierOnes) {
  WriteText(dir.File("install.reg"),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Gone]\n\"V\"=\"install\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\L]\n"
            "\"Kept\"=\"install\"\n\"Replaced\"=\"install\"\n\"Removed\"=\"install\"\n");
  WriteText(dir.File("machine.reg"),
            "\"Stray\"=\"before any section\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\L]\n\"Replaced\"=\"machine\"\n\"Removed\"=-\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n");
  RegistryFileStore store(files, {dir.File("install.reg"), dir.File("absent.reg"), dir.File("machine.reg")}, "");
  auto read = [&](const char* key, const char* value) {
    return ui::ReadRegString(store, SettingsRoot::LocalMachine, key, value, "(none)");
  };
  EXPECT_EQ(read("Software\\L", "Kept"), "install");
  EXPECT_EQ(read("Software\\L", "Replaced"), "machine");
  EXPECT_EQ(read("Software\\L", "Removed"), "(none)");
  EXPECT_EQ(read("Software\\Gone", "V"), "(none)");
  EXPECT_EQ(read("Software\\L", "Stray"), "(none)") << "a layer's values start in no section";
}

// Each variable's own case, the others set to what the same test sets.
// Without HOME the user's home comes from the password database.
TEST(SettingsFiles, EnvironmentChoosesTheFiles) {
  const std::string home = testing::PasswdHome();
  const std::string fromPasswd = home.empty() ? "" : home + "/.config/trimora/registry.reg";
  struct Row {
    const char* registryDir;
    const char* configDirs;
    const char* configHome;
    const char* home;
    std::vector<std::string> machine;
    std::string user;
  };
  const Row rows[] = {
      {"/tmp/regs", "/x", "/c", "/h", {"/tmp/regs/machine.reg"}, "/tmp/regs/user.reg"},
      {nullptr, nullptr, "/home/op/.cfg", "/h",
       {"/opt/t/share/trimora/registry.reg", "/etc/xdg/trimora/registry.reg"}, "/home/op/.cfg/trimora/registry.reg"},
      {nullptr, "/first:/second", nullptr, "/home/op",
       {"/opt/t/share/trimora/registry.reg", "/second/trimora/registry.reg", "/first/trimora/registry.reg"},
       "/home/op/.config/trimora/registry.reg"},
      {nullptr, "", "", nullptr, {"/opt/t/share/trimora/registry.reg", "/etc/xdg/trimora/registry.reg"}, fromPasswd},
  };
  testing::ScopedEnvironment environment({"TRIMORA_REGISTRY_DIR", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "HOME"});
  platform::PosixFileSystem files;
  for (const Row& row : rows) {
    testing::ScopedEnvironment::Set("TRIMORA_REGISTRY_DIR", row.registryDir);
    testing::ScopedEnvironment::Set("XDG_CONFIG_DIRS", row.configDirs);
    testing::ScopedEnvironment::Set("XDG_CONFIG_HOME", row.configHome);
    testing::ScopedEnvironment::Set("HOME", row.home);
    RegistryFileStore store = RegistryFileStore::FromEnvironment(files, "/opt/t/share/trimora/registry.reg");
    EXPECT_EQ(store.machineFiles(), row.machine) << (row.configDirs ? row.configDirs : "(unset)");
    EXPECT_EQ(store.userFile(), row.user);
  }
}

}  // namespace
}  // namespace trimora
