// clsSendKeys: turns a keystroke script into key-down and key-up events and
// injects them through a platform::Keyboard, where the window that has the
// keyboard focus receives them as if typed.
//
// Script syntax, read one character at a time:
//   +( ~( %(   hold Shift (16), Control (17) or Alt (18) until the matching ")"
//   + ~ %      alone: tap that modifier (down and up); it does not affect the
//              next character
//   )          release the modifier held last
//   {NAME}     a named key (the table in send_keys.cpp, any case), or the key
//              of NAME's first character; {NAME N} presses it N times
//   other      the key that types the character, with the shift state dropped
//              (A and a send the same key)
// Texts are UTF-8; positions in messages are 1-based and count characters.
//
// Repetition counts: blanks around the count are ignored; the count is an
// optional sign, digits and an optional fraction (2.5, .5, 3.); a fraction
// is cut off towards zero ({TAB 2.5} presses Tab twice), so a script never
// sends more presses than it writes. A count below 1 sends nothing; a count
// beyond the 32-bit range is invalid.
//
// Failures throw SendKeysError. SendKeys stops at the failure (what was sent
// stays sent), releases every held modifier, last held first, and rethrows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/system.h"

namespace trimora::keys {

// Error numbers.
inline constexpr int kErrInvalidCommand = 5;  // script syntax, codes out of range
inline constexpr int kErrKey = 9;             // a key that cannot be interpreted or sent

class SendKeysError : public std::runtime_error {
 public:
  SendKeysError(int number, std::string source, const std::string& description)
      : std::runtime_error(description), number_(number), source_(std::move(source)) {}
  int Number() const { return number_; }
  // The program's executable name followed by ".cSendKeys".
  const std::string& Source() const { return source_; }
  std::string Description() const { return what(); }

 private:
  int number_;
  std::string source_;
};

class clsSendKeys {
 public:
  // keyboard must outlive the instance; system gives the executable's name
  // for the errors' Source.
  clsSendKeys(platform::Keyboard& keyboard, platform::System& system);

  // Parses and sends sKeys. Wait is accepted and has no effect: the call
  // returns as soon as every event is injected. Leaves no modifier held.
  void SendKeys(std::string_view sKeys, bool Wait = false);
  // Presses and releases the key sKey (a key name or a character) lCount
  // times; nothing when lCount < 1. Error kErrKey "Key <sKey> could not be
  // interpreted." when sKey names no key.
  void KeyPress(std::string_view sKey, std::int32_t lCount);
  // Inject one key-down or key-up event. vKey must be 0 to 255 (else error
  // kErrInvalidCommand); error kErrKey when the system refuses the event.
  void KeyDown(std::int32_t vKey);
  void KeyUp(std::int32_t vKey);
  // The virtual-key code of the first character of sChar on the current
  // layout, shift state dropped; 0 when there is no key for it or sChar is
  // empty.
  std::int32_t KeyCode(std::string_view sChar);

  // The key-name table in its order: upper-case name, virtual-key code.
  const std::vector<std::pair<std::string, int>>& KeyNames() const { return mKeyNames; }

 private:
  // The character after the 1-based position of text, or "" at the end;
  // length limits the text (0: its own length).
  static std::u32string NextChar(const std::u32string& text, std::size_t position, std::size_t length);

  void Send(const std::u32string& script, std::vector<char32_t>& held);
  void BracedKey(const std::u32string& script, std::size_t& i);
  [[noreturn]] void Fail(int number, const std::string& description) const;

  platform::Keyboard& mKeyboard;
  std::vector<std::pair<std::string, int>> mKeyNames;
  std::string mSource;
};

}  // namespace trimora::keys
