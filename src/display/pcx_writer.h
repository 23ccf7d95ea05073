// The PCX writer beside the loader: a ZSoft version-5 picture, 8 bits, one plane, RLE, with
// the 256-colour palette (8-bit components) after the marker byte 0Ch at the end.
#pragma once

#include <cstdint>
#include <vector>

namespace sf {

// pixels: width x height bytes, row-major; palette: 768 bytes of 8-bit components.
std::vector<uint8_t> EncodePcx(const uint8_t* pixels, int width, int height,
                               const uint8_t* palette);

}  // namespace sf
