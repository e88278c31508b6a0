#include "cli/commands.h"

namespace trimora::cli {

void AddSampleCommand(CLI::App& app, int& status) {
  auto* sub = app.add_subcommand("sample", "(not built yet)");
  sub->callback([&status] { status = 1; });
}

}  // namespace trimora::cli
