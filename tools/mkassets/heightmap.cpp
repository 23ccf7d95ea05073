// The height map family: "plasma.bin", a 256 x 256 fractal that tiles seamlessly. The
// tunnel halves it into its wall texture (0 bright, 127 black) and the voxel landscape reads
// it whole as heights, so it spans the full 0..255 and forms rounded hills.
#include <string>

#include "fractal.h"
#include "registry.h"

namespace sf::assets {

std::vector<uint8_t> MakePlasmaMap(BuildContext&, const std::string&) {
  Prng rng(0x51A5F01Du);
  WrapMap map = DiamondSquare(256, 64, 1 << 20, 470, rng);
  BlurWrap(map, 2, 3);
  // From 2 up: the tunnel shows texel 0 as black, so the halved wall keeps to 1..127.
  return StretchToBytes(map, 2, 255);
}

}  // namespace sf::assets
