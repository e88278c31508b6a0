// The user's own folders as the XDG base directories name them. The home is
// $HOME, or the user's entry in the password database when HOME is not set
// or empty (a program started with a bare environment); with neither there
// is no home, and no folder below it: the result is then "", never a path
// at the root of the machine.
#pragma once

#include <string>

namespace trimora::platform {

// The user's home folder; "" when there is none.
std::string HomeFolder();

// The value of the environment variable when it is set and not empty,
// otherwise HomeFolder() + "/" + belowHome; "" without a home.
// UserFolder("XDG_STATE_HOME", ".local/state").
std::string UserFolder(const char* variable, const char* belowHome);

}  // namespace trimora::platform
