// Reading one text value from the settings store, as the main window and the
// CD wizard do it.
#pragma once

#include <string>

#include "platform/settings.h"

namespace trimora::ui {

// The user's choices of export records, under this key of the user's
// settings: kWriteRecordValue "1" asks for one beside every saved file (off
// otherwise); kRecordOnDiscValue "0" leaves them off the CD wizard's discs
// (on otherwise).
inline constexpr const char* kEvidenceKey = "Software\\Trimora\\Evidence";
inline constexpr const char* kWriteRecordValue = "WriteRecord";
inline constexpr const char* kRecordOnDiscValue = "RecordOnDisc";

// The plain string value valueName of keyPath under hive ("" = the key's
// unnamed value), cut at its first NUL. defaultText when the key or the
// value is missing, when the value has another type (an expandable string or
// a number included) or when the store cannot be read. Never fails.
std::string ReadRegString(platform::SettingsStore& store, platform::SettingsRoot hive, const std::string& keyPath,
                          const std::string& valueName, const std::string& defaultText);

}  // namespace trimora::ui
