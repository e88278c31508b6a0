#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/vk_keysyms.h"

namespace trimora::platform::x11 {

std::unique_ptr<X11Keyboard> X11Keyboard::Open(const char* display_name, std::string* error) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    const char* name = display_name != nullptr ? display_name : XDisplayName(nullptr);
    *error = std::string("Cannot open the X display \"") + (name != nullptr ? name : "") + "\".";
    return nullptr;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    *error = "The X display has no XTEST extension: key events cannot be injected.";
    return nullptr;
  }
  int opcode = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    *error = "The X display has no XKEYBOARD extension: the keyboard layout cannot be read.";
    return nullptr;
  }
  return std::unique_ptr<X11Keyboard>(new X11Keyboard(display));
}

X11Keyboard::~X11Keyboard() { XCloseDisplay(display_); }

unsigned X11Keyboard::FindKeycode(unsigned long keysym, bool named_only, int* group) {
  XkbStateRec state{};
  *group = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  int min_keycode = 0, max_keycode = 0;
  XDisplayKeycodes(display_, &min_keycode, &max_keycode);
  for (int level = 0; level < 4; ++level) {
    for (int kc = min_keycode; kc <= max_keycode; ++kc) {
      const auto code = static_cast<::KeyCode>(kc);
      if (XkbKeycodeToKeysym(display_, code, *group, level) != keysym) continue;
      if (named_only && KeysymToVirtualKey(XkbKeycodeToKeysym(display_, code, *group, 0)) == 0) continue;
      return static_cast<unsigned>(kc);
    }
  }
  return 0;
}

bool X11Keyboard::Send(int vk, bool down) {
  const KeySym keysym = VirtualKeyToKeysym(vk);
  if (keysym == 0) return false;
  int group = 0;
  const unsigned keycode = FindKeycode(keysym, false, &group);
  if (keycode == 0) return false;
  if (!XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime)) return false;
  // Taken by the server before the call returns: a focus change requested
  // afterwards, on any connection, cannot overtake the key.
  XSync(display_, False);
  return true;
}

bool X11Keyboard::KeyDown(int vk) { return Send(vk, true); }
bool X11Keyboard::KeyUp(int vk) { return Send(vk, false); }

int X11Keyboard::KeyCode(char32_t ch) {
  const KeySym keysym = CharacterToKeysym(ch);
  if (keysym == 0) return 0;
  int group = 0;
  const unsigned keycode = FindKeycode(keysym, true, &group);
  if (keycode == 0) return 0;
  return KeysymToVirtualKey(XkbKeycodeToKeysym(display_, static_cast<::KeyCode>(keycode), group, 0));
}

}  // namespace trimora::platform::x11
