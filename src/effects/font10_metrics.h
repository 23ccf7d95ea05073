// The metrics of the end scroller's proportional font "font10.dat": each glyph's character,
// width, height and top row in the 20-row strip, in the order the glyphs' bitmaps follow each
// other in the entry. The scroller reads the font with them; the data-set generator draws it.
#pragma once

#include <cstdint>

namespace sf {

// A glyph of the font: character, width, height, top row in the strip.
struct Font10Glyph {
  char c;
  uint8_t w, h, y;
};

// The glyphs in the order their bitmaps follow each other in the font.
inline constexpr Font10Glyph kFont10Glyphs[] = {
    {'A', 20, 14, 0}, {'B', 15, 14, 0}, {'C', 14, 14, 0}, {'D', 17, 14, 0}, {'E', 14, 14, 0},
    {'F', 14, 14, 0}, {'G', 18, 14, 0}, {'H', 17, 14, 0}, {'I', 9, 14, 0},  {'J', 13, 14, 0},
    {'K', 18, 14, 0}, {'L', 14, 14, 0}, {'M', 19, 14, 0}, {'N', 18, 14, 0}, {'O', 16, 14, 0},
    {'P', 13, 14, 0}, {'Q', 16, 16, 0}, {'R', 17, 14, 0}, {'S', 13, 14, 0}, {'T', 13, 14, 0},
    {'U', 17, 14, 0}, {'V', 18, 14, 0}, {'W', 25, 14, 0}, {'X', 16, 14, 0}, {'Y', 14, 14, 0},
    {'Z', 14, 14, 0}, {'a', 13, 10, 4}, {'b', 14, 14, 0}, {'c', 11, 10, 4}, {'d', 14, 14, 0},
    {'e', 12, 10, 4}, {'f', 10, 14, 0}, {'g', 13, 15, 3}, {'h', 15, 14, 0}, {'i', 7, 13, 1},
    {'j', 9, 17, 1},  {'k', 15, 14, 0}, {'l', 7, 14, 0},  {'m', 21, 10, 4}, {'n', 15, 10, 4},
    {'o', 11, 10, 4}, {'p', 14, 14, 4}, {'q', 14, 14, 4}, {'r', 11, 10, 4}, {'s', 10, 10, 4},
    {'t', 8, 13, 1},  {'u', 15, 10, 4}, {'v', 15, 10, 4}, {'w', 23, 10, 4}, {'x', 14, 10, 4},
    {'y', 16, 14, 4}, {'z', 12, 10, 4}, {'1', 9, 14, 0},  {'2', 12, 14, 0}, {'3', 13, 14, 0},
    {'4', 14, 14, 0}, {'5', 12, 14, 0}, {'6', 13, 14, 0}, {'7', 12, 14, 0}, {'8', 12, 14, 0},
    {'9', 13, 14, 0}, {'0', 14, 14, 0}, {'!', 3, 14, 0},  {'&', 18, 14, 0}, {'(', 8, 18, 0},
    {')', 8, 18, 0},  {'-', 9, 3, 7},   {':', 3, 6, 5},   {',', 4, 5, 12},  {'.', 3, 3, 12},
    {'?', 12, 14, 0}, {'/', 17, 16, 0},
};

// The bytes of all glyph bitmaps together.
inline constexpr int kFont10Bytes = [] {
  int n = 0;
  for (const Font10Glyph& g : kFont10Glyphs) n += g.w * g.h;
  return n;
}();
static_assert(kFont10Bytes == 12671);

}  // namespace sf
