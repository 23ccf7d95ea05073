// The intro's entries: its palette (a glow ramp and the star colours) and the six credit
// sprites, text set with FreeType and shaded into the glow ramp's bright end.
//
// The intro draws each credit with its first run at (x, 82) and waves the window of columns
// 70..249, rows 83..137 (row 82 is dropped). Each sprite's grid therefore starts one column
// left of x, holds an always empty column 0 and row 0, and is 2 x (160 - x) + 1 wide, so its
// drawable columns x..319 - x sit centred on the screen; the first run is an empty run at
// grid position 1, which is the point drawn at (x, 82). (At position 0 the loader's
// conversion of the skips, which counts row boundaries from the pixel before a run's end,
// would see one before the first row.)
#include <algorithm>
#include <string>

#include "asset_error.h"
#include "compiled_sprite.h"
#include "fonts.h"
#include "ramps.h"
#include "registry.h"

namespace sf::assets {

namespace {

// One credit: its entry, its text, where the intro draws it, and whether it is a heading.
struct Credit {
  const char* entry;
  const char* text;
  int x;
  bool heading;
};

constexpr Credit kCredits[] = {
    {"coding.spr", "Coding", 114, true},   {"brelmo.spr", "Tovrin", 94, false},
    {"zastri.spr", "Kelzabar", 74, false}, {"music.spr", "Music", 110, true},
    {"ovrant.spr", "Nimbro", 130, false},  {"halcyone.spr", "Halcyone", 100, false},
};

constexpr int kGridRows = 56;   // screen rows 82..137
constexpr int kMargin = 2;      // columns kept free at each side of the text
constexpr int kLetterLow = 40;  // letter values: the glow reaches them in full from 40 up
constexpr int kLetterHigh = 63;
constexpr const char* kFont = "DejaVuSans-Bold.ttf";

const Credit& CreditOf(const std::string& name) {
  for (const Credit& c : kCredits)
    if (name == c.entry) return c;
  throw AssetError("no credit is called " + name);
}

// Sets text so its ink fits width columns: the preferred size, narrowed or widened within
// bounds (narrowed text gets bolder strokes so it keeps its weight), smaller when still too
// wide, letter-spaced when still narrow.
TextImage FitText(FontLibrary& fonts, const std::string& text, int width, int em) {
  TextStyle style{kFont, em, 1000, 0, 0};
  const int natural = RenderText(fonts, style, text).ink.width;
  style.stretch = std::clamp(width * 1000 / std::max(natural, 1), 580, 1250);
  TextImage set;
  while (true) {
    style.embolden = std::max(0, 1000 - style.stretch) * style.em * 64 / 1000 / 7;
    set = RenderText(fonts, style, text);
    if (set.ink.width <= width || style.em <= 12) break;
    // Too wide: narrower first, then smaller.
    if (style.stretch > 580)
      style.stretch = std::max(580, style.stretch - 20);
    else
      --style.em;
  }
  if (set.ink.width < width && text.size() > 1) {
    style.tracking =
        std::min<int>((width - set.ink.width) / static_cast<int>(text.size() - 1), em / 5);
    set = RenderText(fonts, style, text);
  }
  if (set.ink.width > width) throw AssetError("credit \"" + text + "\" does not fit its sprite");
  return set;
}

// Box blur of a coverage image, radius 1, for the bevel's slopes.
std::vector<int> Blurred(const Coverage& c) {
  std::vector<int> out(static_cast<std::size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += c.at(x + dx, y + dy);
      out[static_cast<std::size_t>(y) * c.width + x] = s / 9;
    }
  return out;
}

}  // namespace

std::vector<uint8_t> MakeIntroPalette(BuildContext&, const std::string&) {
  PaletteBlock pal = BlackPalette();
  // 0..63: the glow, from black through indigo and blue to white; the letters use 40..63.
  PutRamp(pal, 0, 64,
          {{0, {0, 0, 0}},
           {250, {5, 1, 18}},
           {500, {16, 6, 38}},
           {680, {14, 22, 54}},
           {850, {30, 46, 63}},
           {1000, {63, 63, 63}}});
  // 64..95: the stars, dim to bright (faster stars are brighter).
  PutRamp(pal, 64, 32, {{0, {7, 8, 14}}, {500, {28, 31, 42}}, {1000, {63, 63, 63}}});
  return pal;
}

std::vector<uint8_t> MakeCreditSprite(BuildContext& context, const std::string& name) {
  const Credit& credit = CreditOf(name);
  const int grid_w = 2 * (160 - credit.x) + 1;
  const int room = grid_w - 1 - 2 * kMargin;
  const TextImage set = FitText(context.fonts(), credit.text, room, credit.heading ? 27 : 32);
  const Coverage& ink = set.ink;
  if (ink.height > kGridRows - 3)
    throw AssetError("credit \"" + std::string(credit.text) + "\" is too tall");

  SpriteImage sprite{grid_w, kGridRows,
                     std::vector<uint8_t>(static_cast<std::size_t>(grid_w) * kGridRows, 0)};
  // Centred in columns 1..grid_w-1 and rows 1..55.
  const int left = 1 + (grid_w - 1 - ink.width) / 2;
  const int top = 1 + (kGridRows - 1 - ink.height) / 2;
  const std::vector<int> soft = Blurred(ink);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x) {
      const int cov = ink.at(x, y);
      if (cov < 64) continue;
      // Brighter at the top, with a bevel lit from the upper left.
      const int slope =
          soft[static_cast<std::size_t>(std::max(y - 1, 0)) * ink.width + std::max(x - 1, 0)] -
          soft[static_cast<std::size_t>(std::min(y + 1, ink.height - 1)) * ink.width +
               std::min(x + 1, ink.width - 1)];
      int shade = kLetterHigh - 12 * y / std::max(ink.height - 1, 1) + slope * 10 / 255;
      shade = std::clamp(shade, kLetterLow + 4, kLetterHigh);
      const int v = kLetterLow + (shade - kLetterLow) * cov / 255;
      sprite.pixels[static_cast<std::size_t>(top + y) * grid_w + left + x] =
          static_cast<uint8_t>(std::clamp(v, kLetterLow, kLetterHigh));
    }
  return EncodeCompiledSprite(sprite, 1);
}

}  // namespace sf::assets
