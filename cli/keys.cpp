#include "cli/commands.h"

namespace trimora::cli {

void AddKeysCommand(CLI::App& app, int& status) {
  auto* sub = app.add_subcommand("keys", "(not built yet)");
  sub->callback([&status] { status = 1; });
}

}  // namespace trimora::cli
