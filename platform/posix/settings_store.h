// The settings store over text files in the registry-export format:
//
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\Software\Vendor\Key]
//   @="unnamed value"
//   "Name"="text with \\ and \" escaped"
//   "Path"=hex(2):25,00,48,00,00,00      (typed bytes; strings in UTF-16LE)
//   "Count"=dword:0000000a
//   "Old"=-                              (removes a value read earlier)
//   [-HKEY_LOCAL_MACHINE\Software\Gone]  (removes a key and its subkeys)
//
// The machine's values (HKEY_LOCAL_MACHINE) come from a list of files read
// in order as one text, so that a later file's value, or its removal,
// overrides an earlier one's; the user's (HKEY_CURRENT_USER) from one file.
// Sections of the other root in a file are ignored. Files may be UTF-8 or
// UTF-16LE with a byte-order mark. Lines that cannot be read are skipped, a
// missing file counts as empty. The files are read through the file system
// given and parsed once; a query reads and parses them again only when a file
// has changed since (or cannot be looked at).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings.h"

namespace trimora::platform {

// The values of one root: by key path (lower-cased, without leading or
// trailing '\\'), by value name (lower-cased; "" for the unnamed value).
using RegistryValues = std::map<std::string, std::map<std::string, SettingValue>>;

class RegistryFileStore : public SettingsStore {
 public:
  // fs must outlive the store.
  RegistryFileStore(FileSystem& fs, std::string machineFile, std::string userFile)
      : RegistryFileStore(fs, std::vector<std::string>{std::move(machineFile)}, std::move(userFile)) {}
  // machineFiles: the lowest layer first.
  RegistryFileStore(FileSystem& fs, std::vector<std::string> machineFiles, std::string userFile)
      : fs_(&fs), machineFiles_(std::move(machineFiles)), userFile_(std::move(userFile)) {}

  // The files of this machine and user. With $TRIMORA_REGISTRY_DIR set (tests,
  // demonstrations): DIR/machine.reg and DIR/user.reg alone. Otherwise, for
  // the machine, lowest first: installFile (the installed program's own,
  // PREFIX/share/trimora/registry.reg; "" for none), then
  // trimora/registry.reg in each folder of $XDG_CONFIG_DIRS (default
  // /etc/xdg; its first folder the most important, so read last); for the
  // user $XDG_CONFIG_HOME/trimora/registry.reg (XDG_CONFIG_HOME defaulting
  // to HOME/.config, platform/user_folders.h; no user file without a home).
  static RegistryFileStore FromEnvironment(FileSystem& fs, const std::string& installFile = "");

  const std::vector<std::string>& machineFiles() const { return machineFiles_; }
  const std::string& userFile() const { return userFile_; }

  std::optional<SettingValue> Query(SettingsRoot root, const std::string& keyPath,
                                    const std::string& valueName) override;
  std::string SettingsPlace(SettingsRoot root) const override;

 private:
  // The files of a root as last read, and their values.
  struct Layers {
    bool read = false;
    bool trusted = false;  // the stamps tell when the texts change
    std::vector<std::optional<std::array<std::int64_t, 7>>> stamps;  // each file's identity and times
    std::vector<std::string> texts;
    RegistryValues values;
  };
  const RegistryValues& Values(SettingsRoot root);

  FileSystem* fs_;
  std::vector<std::string> machineFiles_;
  std::string userFile_;
  Layers machine_, user_;
};

// Reads the values of root in the registry-export text into *values, over
// what it holds already (a later layer's values and removals win).
void ReadRegistryExport(const std::string& text, SettingsRoot root, RegistryValues* values);
// The value of valueName under keyPath in values.
std::optional<SettingValue> FindIn(const RegistryValues& values, const std::string& keyPath,
                                   const std::string& valueName);

// The value of keyPath/valueName under root in the registry-export text
// (exposed for tests of the format).
std::optional<SettingValue> FindInRegistryExport(const std::string& text, SettingsRoot root,
                                                 const std::string& keyPath, const std::string& valueName);

}  // namespace trimora::platform
