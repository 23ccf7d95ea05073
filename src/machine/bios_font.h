// The machine's 8 x 16 character font table (what the video BIOS hands out as its ROM font).
#pragma once

#include <cstdint>

namespace sf::machine {

extern const uint8_t kBiosFont8x16[256 * 16];

}  // namespace sf::machine
