// trimora-cli: the command-line face of Trimora. It runs the same checks and
// engines as the desktop program and prints the same messages on stderr.
#include <clocale>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "platform/posix/posix_files.h"
#include "trimora/version.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  trimora::platform::IgnoreFileSizeSignal();

  CLI::App app{trimora::kProgramDescription, "trimora-cli"};
  app.set_version_flag("--version", std::string("trimora-cli ") + trimora::kVersion);
  app.require_subcommand(1);

  int status = 0;
  trimora::platform::PosixFileSystem files;
  trimora::cli::AddInfoCommand(app, status);
  trimora::cli::AddSampleCommand(app, status);
  trimora::cli::AddCutCommand(app, status, files);
  trimora::cli::AddKeysCommand(app, status);
  trimora::cli::AddVerifyCommand(app, status);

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
