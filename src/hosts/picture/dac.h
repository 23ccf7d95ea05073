// The VGA DAC's colours as 8-bit components. The DAC holds 6 bits a component; the picture
// widens each to 8 bits by repeating its top bits, so that 0 stays 0 and 63 becomes 255.
// Every output (window, screenshots, PNG frames, captures, the browser's canvas) goes through
// this one rule, so that they all show the same colours.
//
// Header only (the browser build uses it too). Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>

namespace sf::picture {

// One 6-bit DAC component widened to 8 bits: (v << 2) | (v >> 4), the top two bits of v ignored.
constexpr uint8_t widenDacComponent(uint8_t v) {
  v &= 63;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace sf::picture
