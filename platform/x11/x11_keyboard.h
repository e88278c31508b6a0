// The keyboard of an X display: key events injected through the XTEST
// extension, characters translated by the display's current layout (XKB).
// Virtual-key codes map to keysyms by vk_keysyms.h and keysyms to the
// keycodes of the current keyboard group.
#pragma once

#include <memory>
#include <string>

#include "platform/keyboard.h"

struct _XDisplay;

namespace trimora::platform::x11 {

class X11Keyboard : public Keyboard {
 public:
  // Connects to the display display_name (nullptr: the one $DISPLAY names).
  // nullptr, with the reason in *error, when there is no such display or it
  // lacks the XTEST or XKEYBOARD extension.
  static std::unique_ptr<X11Keyboard> Open(const char* display_name, std::string* error);
  ~X11Keyboard() override;
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // Each event is flushed to the server at once. False for a code that
  // names no key, or whose key is not on the current layout.
  bool KeyDown(int vk) override;
  bool KeyUp(int vk) override;
  int KeyCode(char32_t ch) override;

 private:
  explicit X11Keyboard(_XDisplay* display) : display_(display) {}
  bool Send(int vk, bool down);
  // The keycode that carries keysym in the current group (in *group),
  // lowest shift level first; with named_only, only among the keys whose
  // unshifted keysym has a virtual-key code. 0 when none does.
  unsigned FindKeycode(unsigned long keysym, bool named_only, int* group);

  _XDisplay* display_;
};

}  // namespace trimora::platform::x11
