#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/utf8.h"
#include "trimora/version.h"

namespace trimora::cli {
namespace {

const char* const kFooter =
    "Examples:\n"
    "  trimora-cli info recording.60D\n"
    "  trimora-cli cut recording.60D excerpt.60D --from 14:05 --to \"2024-03-04 14:20\" --cameras 1,3 --record\n"
    "  trimora-cli verify excerpt.60D --source recording.60D\n"
    "  trimora-cli help cut\n"
    "\n"
    "Exit status: 0 done; 1 failed (the message says what and why); 2 usage error;\n"
    "130 stopped by Ctrl-C (143 by SIGTERM): cut writes nothing and keeps an older target whole.\n"
    "\n"
    "More: man trimora-cli, and README.md in " TRIMORA_DOC_DIR ".\n";

// The number of single-character edits that turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The name of names closest to word, when it is near enough to be a typo
// (or word begins it); "" otherwise.
std::string Closest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& name : names) {
    const std::size_t d = name.starts_with(word) && word.size() > 2 ? 1 : EditDistance(word, name);
    if (d < bestDistance) best = name, bestDistance = d;
  }
  return best;
}

// The long and short option names of cmd, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& cmd) {
  std::vector<std::string> names;
  for (const CLI::Option* o : cmd.get_options()) {
    for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : o->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// After CLI11's message for words it did not expect: the option each was
// likely meant to be.
void SuggestOptions(const CLI::App& cmd, int argc, const char* const* argv) {
  const std::vector<std::string> names = OptionNames(cmd);
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!word.starts_with("-") || word == "--") continue;
    word = word.substr(0, word.find('='));
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    if (const std::string near = Closest(word, names); !near.empty())
      std::cerr << "trimora-cli " << cmd.get_name() << ": " << word << " is not an option; did you mean " << near
                << "?\n";
  }
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, platform::FileSystem& fs) {
  CLI::App app{kProgramDescription, "trimora-cli"};
  const std::string version = std::string("trimora-cli ") + kVersion;
  app.set_version_flag("--version", version);
  app.require_subcommand(1);
  app.footer(kFooter);

  int status = 0;
  AddInfoCommand(app, status, fs);
  AddSampleCommand(app, status);
  AddCutCommand(app, status, fs);
  AddKeysCommand(app, status);
  AddVerifyCommand(app, status, fs);
  AddKeygenCommand(app, status);
  AddCaseCommand(app, status, fs);
  AddHelpCommand(app, status);
  // Every command and subcommand (case create ...) answers --version.
  auto versions = [&version](CLI::App& cmd, auto& self) -> void {
    for (CLI::App* sub : cmd.get_subcommands({})) {
      sub->set_version_flag("--version", version);
      self(*sub, self);
    }
  };
  versions(app, versions);

  // A first word that names no command is said as such (CLI11 would only
  // say that a command is required), with the command it is likely meant to be.
  CLI::App* command = nullptr;
  if (argc > 1 && argv[1][0] != '-') {
    std::vector<std::string> names;
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->check_name(argv[1])) command = sub;
      names.push_back(sub->get_name());
    }
    if (!command) {
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      std::cerr << "trimora-cli: unknown command \"" << platform::Utf8Escaped(argv[1]) << "\" (the commands: " << list
                << "; trimora-cli --help says more)\n";
      if (const std::string near = Closest(argv[1], names); !near.empty())
        std::cerr << "trimora-cli: did you mean \"" << near << "\"?\n";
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
    if (command) SuggestOptions(*command, argc, argv);
    return 2;
  }
  return status;
}

}  // namespace trimora::cli
