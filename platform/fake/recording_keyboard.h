// A keyboard that injects nothing: it records each event as "down N" or
// "up N" and translates characters by the US layout. Tests read the record;
// the command line prints it.
#pragma once

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace trimora::platform {

class RecordingKeyboard : public Keyboard {
 public:
  // Events of this key are refused (KeyDown and KeyUp return false and
  // record nothing), as a system refuses a key it cannot inject. -1: none.
  int refuse = -1;
  std::vector<std::string> events;

  bool KeyDown(int vk) override { return Record("down ", vk); }
  bool KeyUp(int vk) override { return Record("up ", vk); }
  int KeyCode(char32_t ch) override { return UsLayoutKeyCode(ch); }

 private:
  bool Record(const char* what, int vk) {
    if (vk == refuse) return false;
    events.push_back(what + std::to_string(vk));
    return true;
  }
};

}  // namespace trimora::platform
