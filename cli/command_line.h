// trimora-cli's command line as a call: the program's main() and the tests
// run the same commands with the same parsing, usage errors and exit status.
#pragma once

#include "platform/files.h"

namespace trimora::cli {

// Runs the command argv names (argv[0] the program's name) with cut, case,
// info and verify reading and writing through fs. The exit status: 0 success, 1 failure, 2 usage
// error; help and version print and give 0.
int RunCommandLine(int argc, const char* const* argv, platform::FileSystem& fs);

}  // namespace trimora::cli
