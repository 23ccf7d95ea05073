// Ramp palettes.
#include "ramps.h"

#include <vector>

#include "asset_error.h"

namespace sf::assets {

// Fills stretches of a 768-byte palette, three bytes per entry, by finding each entry's pair of
// neighbouring keys and blending between them in integers.
PaletteBlock BlackPalette() { return PaletteBlock(768, 0); }

void PutRamp(PaletteBlock& pal, int first, int count, std::initializer_list<RampKey> keys) {
  const std::vector<RampKey> k(keys);
  if (first < 0 || count < 1 || first + count > 256 || k.size() < 2 || k.front().at != 0 ||
      k.back().at != 1000)
    throw AssetError("a palette ramp is out of range");
  for (int i = 0; i < count; ++i) {
    const int t = count == 1 ? 0 : i * 1000 / (count - 1);
    // Stops at the last pair at the latest, so k[s + 1] exists.
    std::size_t s = 0;
    while (s + 2 < k.size() && t > k[s + 1].at) ++s;
    const RampKey& a = k[s];
    const RampKey& b = k[s + 1];
    const int span = b.at - a.at;
    const int u = span == 0 ? 0 : t - a.at;
    // Half the span, signed like the slope, rounds to nearest both ways: at u = 15 of 333, 2 to 24
    // gives 3 and 24 to 2 gives 23.
    auto mix = [&](int x, int y) {
      return span == 0 ? y : x + ((y - x) * u + span / 2 * (y >= x ? 1 : -1)) / span;
    };
    uint8_t* e = &pal[static_cast<std::size_t>(first + i) * 3];
    e[0] = static_cast<uint8_t>(mix(a.colour.r, b.colour.r));
    e[1] = static_cast<uint8_t>(mix(a.colour.g, b.colour.g));
    e[2] = static_cast<uint8_t>(mix(a.colour.b, b.colour.b));
  }
}

Rgb EntryOf(const PaletteBlock& pal, int index) {
  const uint8_t* e = &pal[static_cast<std::size_t>(index) * 3];
  return {e[0], e[1], e[2]};
}

}  // namespace sf::assets
