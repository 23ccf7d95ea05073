// The data set's table of contents: every entry of starfold.dat in archive order, each with
// the family module that makes it. Adding an entry is a maker in its family's module and a
// line in registry.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonts.h"

namespace sf::assets {

// What a maker may use: the fonts, and the entries made before it (for entries derived
// from others, such as a colour map lit from a height map).
class BuildContext {
 public:
  explicit BuildContext(FontLibrary& fonts) : fonts_(fonts) {}
  FontLibrary& fonts() { return fonts_; }
  // An entry made earlier in the table; AssetError when there is none (a table order fault).
  const std::vector<uint8_t>& made(const std::string& name) const;
  void add(const std::string& name, std::vector<uint8_t> data);

 private:
  FontLibrary& fonts_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> made_;
};

// A maker gets the entry's name, so one maker can serve a family of similar entries.
using MakeEntry = std::vector<uint8_t> (*)(BuildContext& context, const std::string& name);

struct EntryRecipe {
  const char* name;  // the archive entry
  const char* desc;  // the directory's description field
  MakeEntry make;
};

// The entries in archive order.
const std::vector<EntryRecipe>& Recipes();

// The font files the makers use (checked before anything is built).
const std::vector<std::string>& FontsUsed();

// --- Makers, by family module ---

// title.cpp
std::vector<uint8_t> MakeTitlePicture(BuildContext& context, const std::string& name);
// intro.cpp
std::vector<uint8_t> MakeIntroPalette(BuildContext& context, const std::string& name);
std::vector<uint8_t> MakeCreditSprite(BuildContext& context, const std::string& name);
// heightmap.cpp
std::vector<uint8_t> MakePlasmaMap(BuildContext& context, const std::string& name);
// song.cpp
std::vector<uint8_t> MakeMusic(BuildContext& context, const std::string& name);
// scroller_font.cpp
std::vector<uint8_t> MakeScrollerFont(BuildContext& context, const std::string& name);
std::vector<uint8_t> MakeScrollerPalette(BuildContext& context, const std::string& name);

}  // namespace sf::assets
