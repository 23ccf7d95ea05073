// The palette the video BIOS loads on a switch to mode 13h.
#pragma once

#include <array>
#include <cstdint>

namespace sf::machine {

// 256 entries of 6-bit red, green, blue.
const std::array<uint8_t, 768>& defaultVgaPalette();

}  // namespace sf::machine
