// Reading one text value from the settings store, as the main window and the
// CD wizard do it.
#pragma once

#include <string>

#include "platform/settings.h"

namespace trimora::ui {

// The plain string value valueName of keyPath under hive ("" = the key's
// unnamed value), cut at its first NUL. defaultText when the key or the
// value is missing, when the value has another type (an expandable string or
// a number included) or when the store cannot be read. Never fails.
std::string ReadRegString(platform::SettingsStore& store, platform::SettingsRoot hive, const std::string& keyPath,
                          const std::string& valueName, const std::string& defaultText);

}  // namespace trimora::ui
