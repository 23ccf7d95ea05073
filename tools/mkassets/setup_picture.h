// The setup family: "setup4.pcx", the sound setup screen's picture with the four option
// columns drawn in (device, base port, IRQ, DMA), which the program recolours by index
// arithmetic only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

// Colour ranges of the picture, as the setup screen's bar and recolouring rely on them.
constexpr int kSetupGlassFirst = 1;  // the panel under the options: 1..15 ...
constexpr int kSetupGlassLevels = 15;
constexpr int kSetupBarShift = 15;    // ... highlighted by the bar in 16..30
constexpr int kSetupTextPlain = 64;   // option texts, three anti-aliasing levels: 64..66
constexpr int kSetupTextChosen = 67;  // chosen options 67..69 (row 0 of every column)
constexpr int kSetupTextLevels = 3;   // under the bar: 79..81 and 82..84

// The picture as a 320 x 200 PCX with its palette.
std::vector<uint8_t> MakeSetupPicture(BuildContext& context, const std::string& name);

}  // namespace sf::assets
