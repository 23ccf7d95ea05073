// The 3D scenes' light family: "screen03.pcx", the light picture (shade levels 1..63 of a
// light seen head-on, which the torus turns into its blue shading and the phong scenes use as
// rows of their intensity tables), and "blackhol.pcx", the deep-space backdrop with a black
// hole behind the torus and above the voxel landscape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

// Palette entries the torus and the voxel landscape overwrite with their blue ramp.
constexpr int kSceneRampFirst = 129;
constexpr int kSceneRampLast = 192;

// "screen03.pcx": every pixel a level 1..63, 63 at the centre (160, 100), falling off over an
// ellipse of radii 160 x 100 with a tight highlight in the middle. Its palette shows level i as
// the torus's blue ramp.
std::vector<uint8_t> MakeLightPicture(BuildContext& context, const std::string& name);

// "blackhol.pcx": stars and nebulae with a black hole and its glowing disk in the upper right,
// using only indices 0..128 and 193..255 (0 black); entries 129..192 of its palette hold the
// blue ramp that replaces them in the show.
std::vector<uint8_t> MakeBlackHolePicture(BuildContext& context, const std::string& name);

}  // namespace sf::assets
