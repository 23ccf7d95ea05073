// The table of the data set's entries.
#include "registry.h"

#include "asset_error.h"
#include "drivers.h"
#include "music/devices.h"
#include "objects.h"
#include "scene_lights.h"
#include "scene_pictures.h"
#include "setup_picture.h"
#include "shadow_map.h"

namespace sf::assets {

// Holds the ordered list of makers that defines the data set, and the store through which later
// makers read earlier results. Running the recipes in order and passing each result to add lets
// made find it by a linear search on the name. The fixed tables are built on the first call and
// then shared by reference.
const std::vector<uint8_t>& BuildContext::made(const std::string& name) const {
  for (const auto& [n, data] : made_)
    if (n == name) return data;
  throw AssetError("entry " + name + " is used before it is made");
}

// Moves data into the store without checking for a repeated name; made would keep returning the
// first. Growing made_ can relocate its elements, so a reference obtained from made must not be
// used after this.
void BuildContext::add(const std::string& name, std::vector<uint8_t> data) {
  made_.emplace_back(name, std::move(data));
}

const std::vector<EntryRecipe>& Recipes() {
  static const std::vector<EntryRecipe> recipes = [] {
    std::vector<EntryRecipe> r = {{"setup4.pcx", "setup screen", MakeSetupPicture}};
    // One driver entry per sound device, in the device table's order.
    for (const music::DeviceProfile& d : music::kDevices)
      r.push_back({d.entry, "sound driver", MakeDriverEntry});
    // Order matters beyond the archive layout: MakeIntensityTable reads its picture's palette
    // through made, so backgr2.pcx must stay ahead of backgr.it, and vesperal.pcx ahead of
    // vesperal.it.
    r.insert(r.end(),
             {
                 {"starfold.gdm", "music", MakeMusic},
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
                 {"pistolet.vo", "drop scene object", MakePistolObject},
                 {"backgr2.pcx", "drop scene background and texture", MakeDropBackground},
                 {"backgr.it", "drop scene intensity table", MakeIntensityTable},
                 {"skul-jaw.vo", "skull scene object", MakeSkullObject},
                 {"vesperal.pcx", "skull scene background and texture", MakeSkullBackground},
                 {"vesperal.it", "skull scene intensity table", MakeIntensityTable},
                 {"font10.dat", "scroller font", MakeScrollerFont},
                 {"font.pal", "scroller font palette", MakeScrollerPalette},
             });
    return r;
  }();
  return recipes;
}

// Kept by hand, apart from the recipes: a maker that needs another font needs its file name here
// too.
const std::vector<std::string>& FontsUsed() {
  static const std::vector<std::string> fonts = {"DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"};
  return fonts;
}

}  // namespace sf::assets
