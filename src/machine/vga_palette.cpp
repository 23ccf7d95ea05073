// The standard mode-13h default palette: the 16 text colours, a 16-step grey ramp, nine
// 24-hue colour wheels (three brightness levels times three saturations) and eight blacks.
#include "machine/vga_palette.h"

namespace sf::machine {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kTextColours[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                  {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                  {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// Component levels of each wheel, lowest to highest: high, medium and low brightness, each
// at high, medium and low saturation.
constexpr uint8_t kWheelLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

// The 24 hues from blue through magenta, red, yellow, green and cyan back towards blue, as
// indices into a wheel's levels for red, green and blue.
constexpr uint8_t kHues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                  {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                  {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                  {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};

std::array<uint8_t, 768> build() {
  std::array<uint8_t, 768> p{};
  int n = 0;
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    p[3 * n] = r;
    p[3 * n + 1] = g;
    p[3 * n + 2] = b;
    ++n;
  };
  for (const Rgb& c : kTextColours) put(c.r, c.g, c.b);
  for (uint8_t v : kGreys) put(v, v, v);
  for (const auto& levels : kWheelLevels)
    for (const auto& hue : kHues) put(levels[hue[0]], levels[hue[1]], levels[hue[2]]);
  // Entries 248..255 stay black.
  return p;
}

}  // namespace

const std::array<uint8_t, 768>& defaultVgaPalette() {
  static const std::array<uint8_t, 768> palette = build();
  return palette;
}

}  // namespace sf::machine
