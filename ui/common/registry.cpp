#include "ui/common/registry.h"

namespace trimora::ui {

std::string ReadRegString(platform::SettingsStore& store, platform::SettingsRoot hive, const std::string& keyPath,
                          const std::string& valueName, const std::string& defaultText) {
  std::optional<platform::SettingValue> value = store.Query(hive, keyPath, valueName);
  if (!value || value->type != platform::SettingType::String) return defaultText;
  const std::string& data = value->data;
  return data.substr(0, data.find('\0'));
}

}  // namespace trimora::ui
