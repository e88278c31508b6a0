// Key injection into a real X display (run under tests/common/with-xvfb, an
// Xvfb server with the US layout): a window of this test takes the focus and
// must receive the events that clsSendKeys, through the XTEST keyboard, and
// trimora-cli inject.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "keys/send_keys.h"
#include "platform/posix/posix_system.h"
#include "platform/x11/x11_keyboard.h"
#include "tests/keys/layout_cases.h"

// Last: Xlib's macros (KeyPress, None, Bool) clash with the names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace trimora::keys {
namespace {

using Events = std::vector<std::string>;

// A plain Xlib window that holds the keyboard focus and collects its key
// events as "press KEYSYM" / "release KEYSYM" (the unshifted keysym), with
// "+Shift", "+Control", "+Alt" for the modifiers held at a press.
class FocusedWindow {
 public:
  bool Open(std::string* error) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
      *error =
          "no X display (DISPLAY not set or not reachable): this test runs under "
          "tests/common/with-xvfb";
      return false;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      *error = "the X server has no XTEST extension: key events cannot be injected";
      return false;
    }
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 10, 10, 300, 200, 1,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent e;
    do XNextEvent(display_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != window_) {
      *error = "the test window did not get the keyboard focus";
      return false;
    }
    return true;
  }

  ~FocusedWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The next n key events, or fewer when no more arrive within a few seconds.
  Events Next(std::size_t n) {
    Events out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (XPending(display_) == 0) {
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, 100);
        continue;
      }
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type != KeyPress && e.type != KeyRelease) continue;
      const KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(e.xkey.keycode), 0, 0);
      const char* name = XKeysymToString(sym);
      std::string s = std::string(e.type == KeyPress ? "press " : "release ") + (name != nullptr ? name : "?");
      if (e.type == KeyPress && (e.xkey.state & ShiftMask)) s += " +Shift";
      if (e.type == KeyPress && (e.xkey.state & ControlMask)) s += " +Control";
      if (e.type == KeyPress && (e.xkey.state & Mod1Mask)) s += " +Alt";
      out.push_back(s);
    }
    return out;
  }

  // Key events that arrive within a moment, after all expected ones.
  Events Rest() {
    XSync(display_, False);
    Events out;
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == KeyPress || e.type == KeyRelease) out.push_back(std::to_string(e.type));
    }
    return out;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

class X11Injection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(window_.Open(&error)) << error;
    keyboard_ = platform::x11::X11Keyboard::Open(nullptr, &error);
    ASSERT_TRUE(keyboard_) << error;
  }

  FocusedWindow window_;
  std::unique_ptr<platform::x11::X11Keyboard> keyboard_;
  platform::PosixSystem system_;
};

TEST_F(X11Injection, AltKArrivesAsAltDownKDownKUpAltUp) {
  clsSendKeys(*keyboard_, system_).SendKeys("%(K)");
  EXPECT_EQ(window_.Next(4), (Events{"press Alt_L", "press k +Alt", "release k", "release Alt_L"}));
  EXPECT_TRUE(window_.Rest().empty());
}

TEST_F(X11Injection, HeldModifiersNamesCountsAndCharacters) {
  clsSendKeys(*keyboard_, system_).SendKeys("+(a~(b)){ENTER}{tab 2}x}+:");
  EXPECT_EQ(window_.Next(22), (Events{"press Shift_L", "press a +Shift", "release a", "press Control_L +Shift",
                                      "press b +Shift +Control", "release b", "release Control_L", "release Shift_L",
                                      "press Return", "release Return", "press Tab", "release Tab", "press Tab",
                                      "release Tab", "press x", "release x", "press bracketright",
                                      "release bracketright", "press Shift_L", "release Shift_L", "press semicolon",
                                      "release semicolon"}));
}

TEST_F(X11Injection, FailedScriptReleasesHeldModifiersAtTheWindow) {
  try {
    clsSendKeys(*keyboard_, system_).SendKeys("+(%(a");
    ADD_FAILURE() << "no error";
  } catch (const SendKeysError& e) {
    EXPECT_EQ(e.Description(), "Invalid sendkeys command: more open brackets than close brackets.");
  }
  EXPECT_EQ(window_.Next(6), (Events{"press Shift_L", "press Alt_L +Shift", "press a +Shift +Alt", "release a",
                                     "release Alt_L", "release Shift_L"}));
}

TEST_F(X11Injection, EveryVirtualKeyReachesItsKey) {
  struct Key {
    int vk;
    const char* keysym;
  };
  const Key keys[] = {
      {8, "BackSpace"}, {9, "Tab"},        {13, "Return"},     {16, "Shift_L"},      {17, "Control_L"},
      {18, "Alt_L"},    {19, "Pause"},     {20, "Caps_Lock"},  {27, "Escape"},       {32, "space"},
      {33, "Prior"},    {34, "Next"},      {35, "End"},        {36, "Home"},         {37, "Left"},
      {38, "Up"},       {39, "Right"},     {40, "Down"},       {42, "Print"},        {45, "Insert"},
      {46, "Delete"},   {47, "Help"},      {48, "0"},          {57, "9"},            {65, "a"},
      {90, "z"},        {112, "F1"},       {123, "F12"},       {144, "Num_Lock"},    {145, "Scroll_Lock"},
      {186, "semicolon"}, {187, "equal"},  {188, "comma"},     {189, "minus"},       {190, "period"},
      {191, "slash"},   {192, "grave"},    {219, "bracketleft"}, {220, "backslash"}, {221, "bracketright"},
      {222, "apostrophe"},
      {20, "Caps_Lock"}, {144, "Num_Lock"}, {145, "Scroll_Lock"},  // toggled back
  };
  clsSendKeys sender(*keyboard_, system_);
  Events expected;
  for (const Key& k : keys) {
    sender.KeyDown(k.vk);
    sender.KeyUp(k.vk);
    expected.push_back(std::string("press ") + k.keysym);
    expected.push_back(std::string("release ") + k.keysym);
  }
  Events got = window_.Next(expected.size());
  for (std::string& e : got) e = e.substr(0, e.find(" +"));  // modifier states aside
  EXPECT_EQ(got, expected);
}

TEST_F(X11Injection, CodeWithoutKeyIsRefused) {
  EXPECT_FALSE(keyboard_->KeyDown(0));
  EXPECT_FALSE(keyboard_->KeyUp(200));
  try {
    clsSendKeys(*keyboard_, system_).SendKeys("%({DOWN})");  // fine: the next one is not
    clsSendKeys(*keyboard_, system_).KeyDown(7);
    ADD_FAILURE() << "no error";
  } catch (const SendKeysError& e) {
    EXPECT_EQ(e.Number(), kErrKey);
    EXPECT_EQ(e.Description(), "Key code 7 could not be sent.");
  }
  EXPECT_EQ(window_.Next(4), (Events{"press Alt_L", "press Down +Alt", "release Down", "release Alt_L"}));
  EXPECT_TRUE(window_.Rest().empty());
}

TEST_F(X11Injection, KeyCodeFollowsTheDisplayLayout) {
  for (const auto& [ch, vk] : testing::kUsLayoutCases) {
    EXPECT_EQ(keyboard_->KeyCode(ch), vk) << static_cast<unsigned>(ch);
  }
}

int RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), TRIMORA_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(X11Injection, CommandLineInjectsIntoTheFocusedWindow) {
  EXPECT_EQ(RunCli({"keys", "%(K)"}), 0);
  EXPECT_EQ(window_.Next(4), (Events{"press Alt_L", "press k +Alt", "release k", "release Alt_L"}));
  EXPECT_EQ(RunCli({"keys", "~(q{TAB x}"}), 1);
  EXPECT_EQ(window_.Next(4), (Events{"press Control_L", "press q +Control", "release q", "release Control_L"}));
  EXPECT_EQ(RunCli({"keys", "q", "--print"}), 0);  // prints, injects nothing
  EXPECT_TRUE(window_.Rest().empty());
}

}  // namespace
}  // namespace trimora::keys
