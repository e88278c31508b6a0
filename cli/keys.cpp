// trimora-cli keys SCRIPT [--print]: sends a keystroke script to the window
// that has the keyboard focus on the X display, or with --print lists the
// events it would send (translated by the US layout) and injects nothing.
// On a failure the events sent so far stay sent (or printed), the message
// goes to stderr and the exit status is 1.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "keys/send_keys.h"
#include "platform/listing_keyboard.h"
#include "platform/posix/posix_system.h"
#ifdef TRIMORA_HAVE_X11
#include "platform/x11/x11_keyboard.h"
#endif

namespace trimora::cli {
namespace {

struct KeysArgs {
  std::string script;
  bool print = false;
};

// Sends script through keyboard; the error message, or "" on success.
std::string Send(platform::Keyboard& keyboard, const std::string& script) {
  platform::PosixSystem system;
  try {
    keys::clsSendKeys(keyboard, system).SendKeys(script);
    return "";
  } catch (const keys::SendKeysError& e) {
    return e.Description();
  }
}

int Finish(const std::string& error) {
  if (error.empty()) return 0;
  std::cerr << error << "\n";
  return 1;
}

int RunPrint(const KeysArgs& a) {
  platform::ListingKeyboard keyboard;
  const std::string error = Send(keyboard, a.script);
  for (const std::string& event : keyboard.events) std::cout << event << "\n";
  std::cout.flush();
  return Finish(error);
}

int RunInject(const KeysArgs& a) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::cerr << "No X display to send keys to: DISPLAY is not set (use --print to list the events).\n";
    return 1;
  }
#ifdef TRIMORA_HAVE_X11
  std::string error;
  std::unique_ptr<platform::x11::X11Keyboard> keyboard = platform::x11::X11Keyboard::Open(nullptr, &error);
  if (!keyboard) {
    std::cerr << error << "\n";
    return 1;
  }
  return Finish(Send(*keyboard, a.script));
#else
  (void)a;
  std::cerr << "This trimora-cli was built without X11 key injection (use --print to list the events).\n";
  return 1;
#endif
}

}  // namespace

void AddKeysCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<KeysArgs>();
  auto* sub = app.add_subcommand(
      "keys", "Send a keystroke script (+ Shift, ~ Control, % Alt, (...) to hold them, {NAME N}) to the focused window");
  sub->add_option("SCRIPT", args->script, "The keystroke script, e.g. \"%(K)\" for Alt+K")->required();
  sub->add_flag("--print", args->print, "List the events (\"down 18\", \"up 18\") instead of injecting them; no display needed");
  sub->callback([args, &status] { status = args->print ? RunPrint(*args) : RunInject(*args); });
}

}  // namespace trimora::cli
