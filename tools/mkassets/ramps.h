// Palettes built from ramps: runs of entries that blend through a few key colours, in
// integer arithmetic so every build gives the same bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sf::assets {

// A colour with components on the palette's own scale (0..63 or 0..255).
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A key of a ramp: the colour reached at position at (0..1000 along the ramp).
struct RampKey {
  int at;
  Rgb colour;
};

// 768-byte palette block, all black.
using PaletteBlock = std::vector<uint8_t>;
PaletteBlock BlackPalette();

// Fills entries first..first+count-1 with the ramp through keys (sorted by at, first at 0,
// last at 1000); entry first gets keys.front(), the last entry keys.back().
void PutRamp(PaletteBlock& pal, int first, int count, std::initializer_list<RampKey> keys);

Rgb EntryOf(const PaletteBlock& pal, int index);

}  // namespace sf::assets
