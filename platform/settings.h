// The settings-store half of the platform seam: read-only access to values
// kept under keys of two roots (the machine's and the user's), with their
// types, as a registry holds them. platform/posix implements it over text
// files in the registry-export format.
#pragma once

#include <optional>
#include <string>

namespace trimora::platform {

enum class SettingsRoot { LocalMachine, CurrentUser };

// Value types with the registry's type codes.
enum class SettingType : int {
  None = 0,
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD (little-endian bytes)
  MultiString = 7,   // REG_MULTI_SZ
  Qword = 11,        // REG_QWORD
};

struct SettingValue {
  SettingType type = SettingType::None;
  // The stored bytes. For the string types: the text in UTF-8 followed by
  // its terminating NUL, and any NUL inside the text kept as stored.
  std::string data;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The value valueName of key keyPath (a path of '\'-separated key names
  // below root, compared without regard to ASCII case); an empty valueName
  // is the key's unnamed value. Nothing when the key or the value does not
  // exist or the store cannot be read.
  virtual std::optional<SettingValue> Query(SettingsRoot root, const std::string& keyPath,
                                            const std::string& valueName) = 0;
  // Where a value of root is added so that this store reads it (a file's
  // path, the one read last for the machine); "" when there is none (a user
  // without settings of their own).
  virtual std::string SettingsPlace(SettingsRoot root) const = 0;
};

}  // namespace trimora::platform
