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
// One file holds the machine's values (HKEY_LOCAL_MACHINE), another the
// user's (HKEY_CURRENT_USER); sections of the other root in a file are
// ignored. Files may be UTF-8 or UTF-16LE with a byte-order mark. Lines
// that cannot be read are skipped. The files are read at every query,
// through the system given.
#pragma once

#include <string>

#include "platform/settings.h"
#include "platform/system.h"

namespace trimora::platform {

class RegistryFileStore : public SettingsStore {
 public:
  // system must outlive the store.
  RegistryFileStore(System& system, std::string machineFile, std::string userFile)
      : system_(&system), machineFile_(std::move(machineFile)), userFile_(std::move(userFile)) {}

  // The files of this machine and user: $TRIMORA_REGISTRY_DIR/machine.reg and
  // $TRIMORA_REGISTRY_DIR/user.reg when that variable is set, otherwise
  // /etc/xdg/trimora/registry.reg and $XDG_CONFIG_HOME/trimora/registry.reg
  // (XDG_CONFIG_HOME defaulting to $HOME/.config).
  static RegistryFileStore FromEnvironment(System& system);

  const std::string& machineFile() const { return machineFile_; }
  const std::string& userFile() const { return userFile_; }

  std::optional<SettingValue> Query(SettingsRoot root, const std::string& keyPath,
                                    const std::string& valueName) override;

 private:
  System* system_;
  std::string machineFile_;
  std::string userFile_;
};

// The value of keyPath/valueName under root in the registry-export text
// (exposed for tests of the format).
std::optional<SettingValue> FindInRegistryExport(const std::string& text, SettingsRoot root,
                                                 const std::string& keyPath, const std::string& valueName);

}  // namespace trimora::platform
