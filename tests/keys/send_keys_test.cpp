#include "keys/send_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/fake/recording_keyboard.h"
#include "platform/fake/recording_system.h"
#include "platform/posix/posix_system.h"
#include "tests/keys/layout_cases.h"

namespace trimora::keys {
namespace {

using Events = std::vector<std::string>;

Events Press(int vk, int times = 1) {
  Events e;
  for (int i = 0; i < times; ++i) {
    e.push_back("down " + std::to_string(vk));
    e.push_back("up " + std::to_string(vk));
  }
  return e;
}

Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Events Down(int vk) { return {"down " + std::to_string(vk)}; }
Events Up(int vk) { return {"up " + std::to_string(vk)}; }

constexpr int kShift = 16, kControl = 17, kAlt = 18;

struct ScriptCase {
  const char* name;
  const char* script;
  Events events;             // sent, in order (including releases after a failure)
  const char* message = "";  // "" when the script succeeds
  int number = 0;
  int refuse = -1;           // a key code the keyboard refuses
};

const char kOpenBrackets[] = "Invalid sendkeys command: more open brackets than close brackets.";

const ScriptCase kScripts[] = {
    {"AltHeldAroundK", "%(K)", Down(kAlt) + Press(75) + Up(kAlt)},
    {"ModifierAloneIsTapped", "+a", Press(kShift) + Press(65)},
    {"TildeAloneIsControl", "~", Press(kControl)},
    {"TrailingModifierIsTapped", "ab%", Press(65) + Press(66) + Press(kAlt)},
    {"NestedModifiersReleaseInReverse", "+(%(A))", Down(kShift) + Down(kAlt) + Press(65) + Up(kAlt) + Up(kShift)},
    {"EmptyParentheses", "~()", Down(kControl) + Up(kControl)},
    {"ShiftStateOfCharacterDropped", "A:}", Press(65) + Press(186) + Press(221)},
    {"BracedCount", "{TAB 3}", Press(9, 3)},
    {"NameIgnoresCase", "{tab}", Press(9)},
    {"BracedTildeIsEnter", "{~}", Press(13)},
    {"BracedEnter", "{ENTER}", Press(13)},
    {"ClosingBraceKey", "{}}", Press(221)},
    {"OpeningBraceKey", "{{}", Press(219)},
    {"BracedModifierCharacterIsItsKey", "{+}{%}", Press(187) + Press(53)},
    {"UnknownNameSendsFirstCharacter", "{FOO}", Press(70)},
    {"CountZeroSendsNothing", "{TAB 0}", {}},
    {"NegativeCountSendsNothing", "{TAB -2}", {}},
    {"EmptyScript", "", {}},
    {"FractionCutTowardsZero", "{TAB 2.5}", Press(9, 2)},
    {"FractionBelowOneSendsNothing", "{TAB .9}", {}},
    {"BlanksAroundCountIgnored", "{TAB  2 }", Press(9, 2)},
    {"CountWithPlusSign", "{TAB +2}", Press(9, 2)},
    {"CountNotNumeric", "{TAB x}", {}, "Invalid sendkeys command; key repetitions 'x' is invalid near position 8", 5},
    {"CountEmpty", "a{TAB }", Press(65), "Invalid sendkeys command; key repetitions '' is invalid near position 8", 5},
    {"CountWithExponent", "{TAB 1e3}", {}, "Invalid sendkeys command; key repetitions '1e3' is invalid near position 10", 5},
    {"CountBeyond32Bits", "{TAB 2147483648}", {},
     "Invalid sendkeys command; key repetitions '2147483648' is invalid near position 17", 5},
    {"CountPositionInCharacters", "{TAB \u00e9}", {}, "Invalid sendkeys command; key repetitions '\u00e9' is invalid near position 8", 5},
    {"EmptyKeyName", "{ 3}", {}, "Invalid sendkeys command; key name missing in { } at position 1", 5},
    {"UnmatchedClose", "a)", Press(65), "Invalid sendkeys command: unmatched ) at position 2", 5},
    {"SecondCloseUnmatched", "%())", Down(kAlt) + Up(kAlt), "Invalid sendkeys command: unmatched ) at position 4", 5},
    {"OpenAtEndReleasesAlt", "%(a", Down(kAlt) + Press(65) + Up(kAlt), kOpenBrackets, 5},
    {"OpenAloneReleasesShift", "+(", Down(kShift) + Up(kShift), kOpenBrackets, 5},
    {"EmptyBraces", "{}", {}, "Invalid sendkeys command; opening { without content or closing } at position 1", 5},
    {"BraceWithOneCharacter", "{x", {}, "Invalid sendkeys command; opening { without content or closing } at position 1", 5},
    {"BraceWithoutClose", "{xy", {}, "Invalid sendkeys command; opening { without closing } at position 1", 5},
    {"BracePositionLater", "ab{x", Press(65) + Press(66),
     "Invalid sendkeys command; opening { without content or closing } at position 3", 5},
    {"CharacterWithoutKey", "a\u00e9b", Press(65), "Key \u00e9 could not be interpreted.", 9},
    {"UninterpretableKeyReleasesHeldInReverse", "+(%(\u00e9))", Down(kShift) + Down(kAlt) + Up(kAlt) + Up(kShift),
     "Key \u00e9 could not be interpreted.", 9},
    {"UninterpretableBracedName", "~({\u00e9XIT 2})", Down(kControl) + Up(kControl),
     "Key \u00e9XIT could not be interpreted.", 9},
    {"RefusedKeyReleasesHeld", "%(ka)", Down(kAlt) + Press(75) + Up(kAlt), "Key code 65 could not be sent.", 9, 65},
    {"RefusedModifierIsNotHeld", "+(%(a))", Down(kShift) + Up(kShift), "Key code 18 could not be sent.", 9, kAlt},
};

class ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTest, SendsEventsOrFails) {
  const ScriptCase& c = GetParam();
  platform::RecordingKeyboard keyboard;
  keyboard.refuse = c.refuse;
  platform::PosixSystem system;
  clsSendKeys sender(keyboard, system);
  if (*c.message == '\0') {
    EXPECT_NO_THROW(sender.SendKeys(c.script));
  } else {
    try {
      sender.SendKeys(c.script, true);
      ADD_FAILURE() << "no error for " << c.script;
    } catch (const SendKeysError& e) {
      EXPECT_EQ(e.Description(), c.message);
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Source(), "keys_send_keys_test.cSendKeys");
    }
  }
  EXPECT_EQ(keyboard.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyNames, EveryNameInOrderAndInAnyCase) {
  const std::pair<const char*, int> expected[] = {
      {"BACKSPACE", 8}, {"BS", 8},      {"BKSP", 8},      {"BREAK", 19},   {"CAPSLOCK", 20},   {"DELETE", 46},
      {"DEL", 46},      {"DOWN", 40},   {"END", 35},      {"ENTER", 13},   {"~", 13},          {"ESC", 27},
      {"HELP", 47},     {"HOME", 36},   {"INS", 45},      {"INSERT", 45},  {"LEFT", 37},       {"NUMLOCK", 144},
      {"PGDN", 34},     {"PGUP", 33},   {"PRTSC", 42},    {"RIGHT", 39},   {"SCROLLLOCK", 145}, {"TAB", 9},
      {"UP", 38},       {"F1", 112},    {"F2", 113},      {"F3", 114},     {"F4", 115},        {"F5", 116},
      {"F6", 117},      {"F7", 118},    {"F8", 119},      {"F9", 120},     {"F10", 121},       {"F11", 122},
      {"F12", 123},     {"F13", 124},   {"F14", 125},     {"F15", 126},    {"F16", 127},
  };
  platform::RecordingKeyboard keyboard;
  platform::PosixSystem system;
  clsSendKeys sender(keyboard, system);
  ASSERT_EQ(sender.KeyNames().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& [name, code] = expected[i];
    EXPECT_EQ(sender.KeyNames()[i].first, name);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string mixed = lower.substr(0, 1) + std::string(name).substr(1);
    for (const std::string& spelling : {std::string(name), lower, mixed}) {
      keyboard.events.clear();
      sender.SendKeys("{" + spelling + " 2}");
      EXPECT_EQ(keyboard.events, Press(code, 2)) << spelling;
    }
  }
}

TEST(Primitives, KeyDownAndKeyUpRefuseCodesOutsideAByte) {
  platform::RecordingKeyboard keyboard;
  platform::PosixSystem system;
  clsSendKeys sender(keyboard, system);
  for (int code : {256, -1, 1 << 20}) {
    for (bool down : {true, false}) {
      try {
        down ? sender.KeyDown(code) : sender.KeyUp(code);
        ADD_FAILURE() << code << " accepted";
      } catch (const SendKeysError& e) {
        EXPECT_EQ(e.Number(), kErrInvalidCommand);
        EXPECT_EQ(e.Description(), "Key code " + std::to_string(code) + " is not within 0 to 255.");
      }
    }
  }
  EXPECT_TRUE(keyboard.events.empty());
  sender.KeyDown(0);
  sender.KeyUp(255);
  EXPECT_EQ(keyboard.events, (Events{"down 0", "up 255"}));
}

TEST(Primitives, KeyPressAndKeyCode) {
  platform::RecordingKeyboard keyboard;
  platform::PosixSystem system;
  clsSendKeys sender(keyboard, system);
  sender.KeyPress("PgUp", 2);
  sender.KeyPress("x", 0);
  sender.KeyPress("}", 1);
  EXPECT_EQ(keyboard.events, Press(33, 2) + Press(221));
  try {
    sender.KeyPress("", 1);
    ADD_FAILURE() << "empty key accepted";
  } catch (const SendKeysError& e) {
    EXPECT_EQ(e.Number(), kErrKey);
    EXPECT_EQ(e.Description(), "Key  could not be interpreted.");
  }
  EXPECT_EQ(sender.KeyCode("Abc"), 65);  // the first character only
  EXPECT_EQ(sender.KeyCode("a"), sender.KeyCode("A"));
  EXPECT_EQ(sender.KeyCode(""), 0);
  EXPECT_EQ(sender.KeyCode("\xff"), 0);  // not UTF-8
}

// The Source names the executable the system reports, or the name the
// program was started under when the system cannot tell.
TEST(Primitives, SourceNamesTheExecutableTheSystemReports) {
  platform::RecordingKeyboard keyboard;
  platform::PosixSystem posix;
  platform::RecordingSystem system(posix);
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/trimora/bin/trimora-cli", "trimora-cli.cSendKeys"},
      {"/usr/bin/with blank", "with blank.cSendKeys"},
      {"", "keys_send_keys_test.cSendKeys"},
  };
  for (const auto& [path, source] : cases) {
    system.executable_path = path;
    try {
      clsSendKeys(keyboard, system).SendKeys(")");
      ADD_FAILURE() << "no error";
    } catch (const SendKeysError& e) {
      EXPECT_EQ(e.Source(), source) << path;
    }
  }
}

TEST(UsLayout, RecordingKeyboardTranslatesByTheUsLayout) {
  platform::RecordingKeyboard keyboard;
  for (const auto& [ch, vk] : testing::kUsLayoutCases) {
    EXPECT_EQ(keyboard.KeyCode(ch), vk) << static_cast<unsigned>(ch);
  }
}

}  // namespace
}  // namespace trimora::keys
