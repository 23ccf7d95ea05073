// The compiled sprite format of the intro's credits: a grid w pixels wide encoded as runs of
// opaque pixels (n 4-byte groups, m single bytes) separated by skips counted in grid
// positions, the last skip FFFFh.
#pragma once

#include <cstdint>
#include <vector>

namespace sf::assets {

// A sprite image: width x height pixel values, 0 transparent.
struct SpriteImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Encodes the opaque (non-zero) pixels of image, one run per horizontal stretch inside a row.
// first_run is the grid position where the first run starts; the encoder begins with an
// empty run there when the first opaque pixel lies further on. first_run must not be the
// start of a row unless a pixel is opaque there: the page-width conversion of the skips
// counts row boundaries from the pixel before the end of a run, so an empty run at column 0
// would count one row too many (or, in 16-bit arithmetic, wrap).
std::vector<uint8_t> EncodeCompiledSprite(const SpriteImage& image, int first_run);

}  // namespace sf::assets
