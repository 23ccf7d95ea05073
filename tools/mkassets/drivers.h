// The sound-driver entries, one per device of the device table (src/music/devices.h, which
// also holds the descriptor format): small descriptors of our own that name the device the
// sound kit emulates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

// The descriptor of the device whose driver entry is `name`; AssetError for another name.
std::vector<uint8_t> MakeDriverEntry(BuildContext& context, const std::string& name);

}  // namespace sf::assets
