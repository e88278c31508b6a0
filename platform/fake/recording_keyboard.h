// The listing keyboard with one key the system refuses, for tests of the
// failure paths: they read the events from `events`.
#pragma once

#include "platform/listing_keyboard.h"

namespace trimora::platform {

class RecordingKeyboard : public ListingKeyboard {
 public:
  // Events of this key are refused (KeyDown and KeyUp return false and
  // record nothing), as a system refuses a key it cannot inject. -1: none.
  int refuse = -1;

  bool KeyDown(int vk) override { return vk != refuse && ListingKeyboard::KeyDown(vk); }
  bool KeyUp(int vk) override { return vk != refuse && ListingKeyboard::KeyUp(vk); }
};

}  // namespace trimora::platform
