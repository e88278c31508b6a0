#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cli/commands.h"
#include "trimora/version.h"

namespace trimora::cli {

int RunCommandLine(int argc, const char* const* argv, platform::FileSystem& fs) {
  CLI::App app{kProgramDescription, "trimora-cli"};
  app.set_version_flag("--version", std::string("trimora-cli ") + kVersion);
  app.require_subcommand(1);

  int status = 0;
  AddInfoCommand(app, status);
  AddSampleCommand(app, status);
  AddCutCommand(app, status, fs);
  AddKeysCommand(app, status);
  AddVerifyCommand(app, status);
  AddCaseCommand(app, status, fs);

  // A first word that names no command is said as such (CLI11 would only
  // say that a command is required).
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string names;
    for (const CLI::App* sub : app.get_subcommands({})) {
      known = known || sub->check_name(argv[1]);
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::cerr << "trimora-cli: unknown command \"" << argv[1] << "\" (the commands: " << names
                << "; trimora-cli --help says more)\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return status;
}

}  // namespace trimora::cli
