// The landscape's colour map, "shadow.bin": for every cell of the height map "plasma.bin",
// 129 + a light level 0..63 (the blue ramp the landscape puts at palette entries 129..192).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

// Shades each cell of context.made("plasma.bin") (65536 heights, cell v * 256 + u) as ground
// lit by a low sun from the side of decreasing u and v: facing slopes bright, the far sides of
// hills dim, with the shadows hills cast towards increasing u and v. Ridges and valleys stay
// visible in shadow through a little height shading. The map wraps both ways, like the
// heights. AssetError when the height map is missing or not 65536 bytes.
std::vector<uint8_t> MakeShadowMap(BuildContext& context, const std::string& name);

}  // namespace sf::assets
