// The keyboard half of the platform seam: injection of single key events into
// the system's input stream, and the translation of a character to the key
// that types it on the current layout. Keys are named by virtual-key codes
// (0 to 255): 8 Backspace, 9 Tab, 13 Enter, 16 Shift, 17 Control, 18 Alt,
// 19 Pause, 20 Caps Lock, 27 Escape, 32 Space, 33 Page Up, 34 Page Down,
// 35 End, 36 Home, 37-40 Left, Up, Right, Down, 42 Print, 45 Insert,
// 46 Delete, 47 Help, 48-57 the digits, 65-90 the letters, 112-127 F1-F16,
// 144 Num Lock, 145 Scroll Lock, and the punctuation keys of the US layout
// 186 ; 187 = 188 , 189 - 190 . 191 / 192 ` 219 [ 220 \ 221 ] 222 '.
#pragma once

namespace trimora::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Injects one key-down (KeyDown) or key-up (KeyUp) event for the key vk
  // (0 to 255). The event goes to the window that has the keyboard focus when
  // the system processes it. False when it could not be injected (no such key
  // on this system or layout, no connection).
  virtual bool KeyDown(int vk) = 0;
  virtual bool KeyUp(int vk) = 0;
  // The virtual-key code of the key that types ch on the current layout,
  // with the shift state dropped (A and a give the same key). 0 when the
  // layout has no key for ch.
  virtual int KeyCode(char32_t ch) = 0;
};

// KeyCode on the US layout, with no system behind it: the reference for test
// doubles and for printing a script's events without a display. Also maps
// Backspace, Tab, carriage return and line feed (Enter) to their keys.
constexpr int UsLayoutKeyCode(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return static_cast<int>(ch - U'a' + U'A');
  if ((ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9')) return static_cast<int>(ch);
  switch (ch) {
    case U'\b': return 8;
    case U'\t': return 9;
    case U'\r': case U'\n': return 13;
    case U' ': return 32;
    case U')': return '0';
    case U'!': return '1';
    case U'@': return '2';
    case U'#': return '3';
    case U'$': return '4';
    case U'%': return '5';
    case U'^': return '6';
    case U'&': return '7';
    case U'*': return '8';
    case U'(': return '9';
    case U';': case U':': return 186;
    case U'=': case U'+': return 187;
    case U',': case U'<': return 188;
    case U'-': case U'_': return 189;
    case U'.': case U'>': return 190;
    case U'/': case U'?': return 191;
    case U'`': case U'~': return 192;
    case U'[': case U'{': return 219;
    case U'\\': case U'|': return 220;
    case U']': case U'}': return 221;
    case U'\'': case U'"': return 222;
    default: return 0;
  }
}

}  // namespace trimora::platform
