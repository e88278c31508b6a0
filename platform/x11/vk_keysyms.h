// The virtual-key codes of platform/keyboard.h and the X keysyms of their
// keys. Keysyms are passed as unsigned long (X's KeySym).
#pragma once

namespace trimora::platform::x11 {

// The keysym of the key vk (lower-case for letters); 0 for a code that
// names no key.
unsigned long VirtualKeyToKeysym(int vk);
// The virtual-key code of the key whose unshifted keysym is keysym; 0 when
// no code names it.
int KeysymToVirtualKey(unsigned long keysym);
// The keysym that stands for the character ch (Latin-1 characters, the
// control characters Backspace, Tab, line feed and carriage return, and the
// Unicode keysyms beyond).
unsigned long CharacterToKeysym(char32_t ch);

}  // namespace trimora::platform::x11
