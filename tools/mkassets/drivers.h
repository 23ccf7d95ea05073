// The six sound-driver entries ("gus.mse", "sb1x.mse", "sb2x.mse", "sbpro.mse", "sb16.mse",
// "pas.mse"): small descriptors of our own that name the device the sound kit emulates (the
// format is in src/music/devices.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

// The descriptor of the device whose driver entry is `name`; AssetError for another name.
std::vector<uint8_t> MakeDriverEntry(BuildContext& context, const std::string& name);

}  // namespace sf::assets
