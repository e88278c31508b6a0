// Running a program on a terminal: script(1) gives it a pseudo-terminal,
// where that can be had.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace trimora::testing {

// Why a program cannot be run on a pseudo-terminal here (for a skip); ""
// when script(1) and the pseudo-terminals it needs are there.
inline std::string WhyNoTerminal() {
  if (access("/usr/bin/script", X_OK) != 0) return "script (bsdutils) is not installed";
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  const bool haveTerminals = terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0;
  const int why = errno;
  if (terminal >= 0) close(terminal);
  return haveTerminals ? "" : std::string("no pseudo-terminals here (/dev/pts): ") + std::strerror(why);
}

}  // namespace trimora::testing
