// Characters and the keys that type them on the US layout, shift dropped:
// the contract of Keyboard::KeyCode for the recording double and for a real
// X display with the US layout.
#pragma once

#include <utility>

namespace trimora::testing {

inline constexpr std::pair<char32_t, int> kUsLayoutCases[] = {
    {U'a', 65},  {U'A', 65},  {U'k', 75},   {U'Z', 90},   {U'0', 48},   {U'9', 57},   {U')', 48},
    {U'!', 49},  {U'@', 50},  {U'(', 57},   {U' ', 32},   {U';', 186},  {U':', 186},  {U'=', 187},
    {U'+', 187}, {U',', 188}, {U'<', 188},  {U'-', 189},  {U'_', 189},  {U'.', 190},  {U'>', 190},
    {U'/', 191}, {U'?', 191}, {U'`', 192},  {U'~', 192},  {U'[', 219},  {U'{', 219},  {U'\\', 220},
    {U'|', 220}, {U']', 221}, {U'}', 221},  {U'\'', 222}, {U'"', 222},  {U'\t', 9},   {U'\n', 13},
    {U'\r', 13}, {U'\b', 8},  {U'\u00e9', 0}, {U'\u20ac', 0}, {U'\u0001', 0},
};

}  // namespace trimora::testing
