// A keyboard that injects nothing: it lists each event as "down N" or
// "up N" (N the virtual-key code) and translates characters by the US
// layout, so a keystroke script can be checked without a display.
#pragma once

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace trimora::platform {

class ListingKeyboard : public Keyboard {
 public:
  std::vector<std::string> events;

  bool KeyDown(int vk) override {
    events.push_back("down " + std::to_string(vk));
    return true;
  }
  bool KeyUp(int vk) override {
    events.push_back("up " + std::to_string(vk));
    return true;
  }
  int KeyCode(char32_t ch) override { return UsLayoutKeyCode(ch); }
};

}  // namespace trimora::platform
