// The table of the data set's entries.
#include "registry.h"

#include "asset_error.h"
#include "scene_lights.h"
#include "shadow_map.h"

namespace sf::assets {

const std::vector<uint8_t>& BuildContext::made(const std::string& name) const {
  for (const auto& [n, data] : made_)
    if (n == name) return data;
  throw AssetError("entry " + name + " is used before it is made");
}

void BuildContext::add(const std::string& name, std::vector<uint8_t> data) {
  made_.emplace_back(name, std::move(data));
}

const std::vector<EntryRecipe>& Recipes() {
  static const std::vector<EntryRecipe> recipes = {
      {"starfold.pcx", "title picture", MakeTitlePicture},
      {"intro.pal", "intro palette", MakeIntroPalette},
      {"coding.spr", "credit", MakeCreditSprite},
      {"brelmo.spr", "credit", MakeCreditSprite},
      {"zastri.spr", "credit", MakeCreditSprite},
      {"music.spr", "credit", MakeCreditSprite},
      {"ovrant.spr", "credit", MakeCreditSprite},
      {"halcyone.spr", "credit", MakeCreditSprite},
      {"plasma.bin", "tunnel texture and height map", MakePlasmaMap},
      {"shadow.bin", "landscape colour map", MakeShadowMap},
      {"screen03.pcx", "light picture", MakeLightPicture},
      {"blackhol.pcx", "torus and voxel background", MakeBlackHolePicture},
      {"font10.dat", "scroller font", MakeScrollerFont},
      {"font.pal", "scroller font palette", MakeScrollerPalette},
      {"starfold.gdm", "music", MakeMusic},
  };
  return recipes;
}

const std::vector<std::string>& FontsUsed() {
  static const std::vector<std::string> fonts = {"DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"};
  return fonts;
}

}  // namespace sf::assets
