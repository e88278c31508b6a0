#include "cli/commands.h"

namespace trimora::cli {

void AddCutCommand(CLI::App& app, int& status) {
  auto* sub = app.add_subcommand("cut", "(not built yet)");
  sub->callback([&status] { status = 1; });
}

}  // namespace trimora::cli
