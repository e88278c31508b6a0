#include "cli/commands.h"

namespace trimora::cli {

void AddInfoCommand(CLI::App& app, int& status) {
  auto* sub = app.add_subcommand("info", "(not built yet)");
  sub->callback([&status] { status = 1; });
}

}  // namespace trimora::cli
