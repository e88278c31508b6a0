// The subcommands of trimora-cli, for RunCommandLine (command_line.h, which
// the program and the tests call). Each adds itself to the application;
// when it runs, it stores its exit status (0 success, 1 failure, 2 usage
// error).
#pragma once

#include <CLI/CLI.hpp>

#include "platform/files.h"

namespace trimora::cli {

// info and verify read through fs.
void AddInfoCommand(CLI::App& app, int& status, platform::FileSystem& fs);
void AddSampleCommand(CLI::App& app, int& status);
// cut reads and writes through fs.
void AddCutCommand(CLI::App& app, int& status, platform::FileSystem& fs);
void AddKeysCommand(CLI::App& app, int& status);
void AddVerifyCommand(CLI::App& app, int& status, platform::FileSystem& fs);
void AddKeygenCommand(CLI::App& app, int& status);
// case create|edit|add|show|export, through fs.
void AddCaseCommand(CLI::App& app, int& status, platform::FileSystem& fs);
// help [COMMAND]: the program's or one command's --help, on stdout. Added
// last, so that it knows every command.
void AddHelpCommand(CLI::App& app, int& status);

}  // namespace trimora::cli
