// The pictures of the two phong scenes and their intensity tables.
//
// "backgr2.pcx" (drop scene): a chequered plain under a setting sun, mountains on the horizon.
// "vesperal.pcx" (skull scene): an evening sky with a moon over the silhouette of a ruined
// church and bare trees.
// Each is a full-screen 320 x 200 picture that the scene also samples as its objects' texture,
// with a palette of four ramps (a hue each, 64 brightness levels from near black through the
// hue to near white) so every colour has darker and lighter versions of itself.
//
// "backgr.it" and "vesperal.it": 64 rows of 256 colour indices computed from the picture's own
// palette (taken from the entry made before): row s holds, for every colour c, the palette
// entry nearest to c lit at level s (black at 0, c itself at the middle, near white at 63).
// The rows are stored from level 63 down to level 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

std::vector<uint8_t> MakeDropBackground(BuildContext& context, const std::string& name);
std::vector<uint8_t> MakeSkullBackground(BuildContext& context, const std::string& name);
// "backgr.it" from "backgr2.pcx", "vesperal.it" from "vesperal.pcx".
std::vector<uint8_t> MakeIntensityTable(BuildContext& context, const std::string& name);

}  // namespace sf::assets
