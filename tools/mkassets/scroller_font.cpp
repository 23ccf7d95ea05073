// The end scroller's font family: "font10.dat", the proportional glyphs, and "font.pal",
// their palette.
//
// The glyphs follow the scroller's metrics table exactly: the order, each glyph's width and
// height and its top row in the 20-row line strip; a glyph's data is w x h bytes, row by row,
// and glyphs follow each other without gaps. Each glyph is rendered from DejaVu Serif Bold so
// that its ink fills its box. A pixel's value is the colour of its strip row (a chrome
// gradient, the same for all glyphs of a line) at one of 12 coverage levels, so the edges
// are smoothed against the scroller's black background; 0 is transparent.
#include <algorithm>
#include <string>

#include "asset_error.h"
#include "effects/font10_metrics.h"
#include "fonts.h"
#include "ramps.h"
#include "registry.h"

namespace sf::assets {

namespace {

constexpr int kFontSize = kFont10Bytes;  // the bytes the scroller reads
constexpr int kStripRows = 20;
constexpr int kLevels = 12;  // coverage levels per strip row
constexpr const char* kFont = "DejaVuSerif-Bold.ttf";
// How far a glyph may be widened or narrowed beyond the font's own proportions to fill its
// box, in thousandths (the table's letters are wider than DejaVu's).
constexpr int kAspectRoom = 400;

// The palette entry of coverage level 1..kLevels in strip row 0..19.
int FontEntry(int row, int level) { return 1 + row * kLevels + (level - 1); }

}  // namespace

std::vector<uint8_t> MakeScrollerFont(BuildContext& context, const std::string&) {
  std::vector<uint8_t> out;
  out.reserve(kFontSize);
  for (const Font10Glyph& g : kFont10Glyphs) {
    const Coverage c = RenderGlyphToBox(context.fonts(), kFont, g.c, g.w, g.h, kAspectRoom);
    for (int r = 0; r < g.h; ++r)
      for (int x = 0; x < g.w; ++x) {
        const int level = (c.at(x, r) * kLevels + 127) / 255;
        out.push_back(level == 0 ? 0 : static_cast<uint8_t>(FontEntry(g.y + r, level)));
      }
  }
  if (out.size() != kFontSize) throw AssetError("the scroller font's size is not 12671 bytes");
  return out;
}

std::vector<uint8_t> MakeScrollerPalette(BuildContext&, const std::string&) {
  // The chrome of one strip row: cool sky at the top, a bright rim, a dark horizon just
  // below the middle of the capitals, warm metal beneath.
  PaletteBlock rows = BlackPalette();
  PutRamp(rows, 0, kStripRows,
          {{0, {22, 30, 48}},
           {160, {40, 48, 63}},
           {330, {63, 63, 63}},
           {390, {16, 14, 24}},
           {530, {38, 26, 12}},
           {690, {60, 50, 30}},
           {1000, {63, 61, 50}}});
  PaletteBlock pal = BlackPalette();
  for (int row = 0; row < kStripRows; ++row) {
    const Rgb c = EntryOf(rows, row);
    for (int level = 1; level <= kLevels; ++level) {
      uint8_t* e = &pal[static_cast<std::size_t>(FontEntry(row, level)) * 3];
      e[0] = static_cast<uint8_t>((c.r * level + kLevels / 2) / kLevels);
      e[1] = static_cast<uint8_t>((c.g * level + kLevels / 2) / kLevels);
      e[2] = static_cast<uint8_t>((c.b * level + kLevels / 2) / kLevels);
    }
  }
  return pal;
}

}  // namespace sf::assets
