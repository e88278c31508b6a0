#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"

namespace trimora::cli {

void AddHelpCommand(CLI::App& app, int& status) {
  auto name = std::make_shared<std::string>();
  auto* sub = app.add_subcommand("help", "Show the commands, or with COMMAND that command's options and examples");
  sub->add_option("COMMAND", *name, "The command to explain");
  sub->callback([&app, name, &status] {
    if (name->empty()) {
      // Not app.help(), which would follow the parsed help command itself.
      std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
      status = 0;
      return;
    }
    for (const CLI::App* cmd : app.get_subcommands({}))
      if (cmd->check_name(*name)) {
        std::cout << cmd->help(app.get_name());
        status = 0;
        return;
      }
    std::cerr << "trimora-cli help: there is no command \"" << *name << "\"; trimora-cli help lists them\n";
    status = 2;
  });
}

}  // namespace trimora::cli
