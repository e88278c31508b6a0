#include "platform/x11/vk_keysyms.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace trimora::platform::x11 {
namespace {

// The named keys beyond digits, letters and F1-F16.
constexpr std::array<std::pair<int, unsigned long>, 35> kKeys = {{
    {8, XK_BackSpace}, {9, XK_Tab},         {13, XK_Return},     {16, XK_Shift_L},   {17, XK_Control_L},
    {18, XK_Alt_L},    {19, XK_Pause},      {20, XK_Caps_Lock},  {27, XK_Escape},    {32, XK_space},
    {33, XK_Prior},    {34, XK_Next},       {35, XK_End},        {36, XK_Home},      {37, XK_Left},
    {38, XK_Up},       {39, XK_Right},      {40, XK_Down},       {42, XK_Print},     {45, XK_Insert},
    {46, XK_Delete},   {47, XK_Help},       {144, XK_Num_Lock},  {145, XK_Scroll_Lock},
    {186, XK_semicolon}, {187, XK_equal},   {188, XK_comma},     {189, XK_minus},    {190, XK_period},
    {191, XK_slash},   {192, XK_grave},     {219, XK_bracketleft}, {220, XK_backslash}, {221, XK_bracketright},
    {222, XK_apostrophe},
}};

}  // namespace

unsigned long VirtualKeyToKeysym(int vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 112 && vk <= 127) return XK_F1 + (vk - 112);
  for (const auto& [code, keysym] : kKeys) {
    if (code == vk) return keysym;
  }
  return 0;
}

int KeysymToVirtualKey(unsigned long keysym) {
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>('0' + (keysym - XK_0));
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>('A' + (keysym - XK_A));
  if (keysym >= XK_F1 && keysym <= XK_F16) return static_cast<int>(112 + (keysym - XK_F1));
  for (const auto& [code, sym] : kKeys) {
    if (sym == keysym) return code;
  }
  return 0;
}

unsigned long CharacterToKeysym(char32_t ch) {
  switch (ch) {
    case U'\b': return XK_BackSpace;
    case U'\t': return XK_Tab;
    case U'\n': case U'\r': return XK_Return;
    default: break;
  }
  if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  if (ch >= 0x100 && ch <= 0x10FFFF) return 0x01000000 | ch;
  return 0;
}

}  // namespace trimora::platform::x11
