// The setup family: "setup4.pcx".
//
// Deep space with a violet nebula, a planet's rim at the bottom with the show's name above
// it, and in the middle a panel of dark glass holding the four option columns. The program
// only adds to pixel values there, so the panel keeps to colour pairs: the glass in 15 levels
// (1..15) whose highlighted versions lie 15 entries higher (16..30), and the option texts in
// three anti-aliasing levels, plain (64..66) and chosen (67..69), with their highlighted
// versions at 79..84. Everything outside the panel is composed in RGB and mapped with error
// diffusion onto ramps that avoid those entries. Integer arithmetic only, apart from the
// planet's distances.
#include "setup_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "canvas.h"
#include "display/pcx_writer.h"
#include "driver/setup.h"
#include "fonts.h"
#include "fractal.h"
#include "lettering.h"
#include "planet.h"
#include "prng.h"
#include "ramps.h"

namespace sf::assets {

namespace {

constexpr int kW = kCanvasWidth;
constexpr int kH = kCanvasHeight;

// Everything the bar can pass over: all columns and the gaps between them.
constexpr int kPanelX0 = kSetupGeometry[0].x;
constexpr int kPanelX1 = kSetupGeometry[kSetupColumns - 1].x2;
constexpr int kPanelY0 = kSetupTop;
constexpr int kPanelY1 = kSetupTop + 7 * kSetupRowHeight - 1;

// Where a label's baseline lies in its 12-row slot: the text keeps off the slot's first and
// last row, which the recolouring rectangles (13 rows) share with the neighbouring slot.
constexpr int kBaselineRow = 9;
constexpr int kDeviceIndent = 5;

// Colour entries outside the panel's pairs, for the art.
constexpr int kChromeFirst = 31, kChromeCount = 33;  // the name's letters
constexpr int kStarFirst = 70, kStarCount = 9;       // star white
constexpr int kSpaceFirst = 85, kSpaceCount = 80;    // sky and nebula
constexpr int kAirFirst = 165, kAirCount = 56;       // the planet, its air, the frame, headings
constexpr int kGoldFirst = 221, kGoldCount = 35;     // dawn and the name's lower half

const TextStyle kLabelStyle{"DejaVuSans-Bold.ttf", 10, 940, 0};
const TextStyle kHeadingStyle{"DejaVuSans-Bold.ttf", 9, 1000, 1};
const TextStyle kTopStyle{"DejaVuSans-Bold.ttf", 9, 1000, 3};
const TextStyle kHelpStyle{"DejaVuSans-Bold.ttf", 8, 1000, 1};
const TextStyle kNameStyle{"DejaVuSans-Bold.ttf", 30, 1000, 2};

// The planet: a large disc whose top edge crosses the bottom of the picture (the rim's top at
// row 178).
const Planet kPlanet{160, 1578, 1400, 0x9A13Eu, 560, 120, 10, 6000, {12, 24, 44}, 8, 4.0};

// --- The art --------------------------------------------------------------------------------

void PaintSky(Canvas& c) {
  const NebulaMaps maps = MakeNebulaMaps(0x5E7A9u, 600, 1, 520);
  const std::vector<uint8_t>& density = maps.density;
  const std::vector<uint8_t>& tint = maps.tint;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int t = y * 1024 / kH;
      Rgb sky = Mix({2, 2, 14}, {22, 8, 46}, t);
      // A nebula band falling from the upper right to the lower left.
      const std::size_t m = static_cast<std::size_t>(y + 200) * 512 + (x + 60);
      const int band = 1024 - std::min(1024, std::abs(y - 150 + x * 3 / 7) * 1024 / 90);
      int d = std::max(0, density[m] - 60) * 1024 / 195;
      d = d * d / 1024 * band / 1024 * 2;
      const Rgb neb = Mix({40, 40, 170}, {200, 40, 150}, tint[m] * 4);
      sky.r += neb.r * d / 1024;
      sky.g += neb.g * d / 1024;
      sky.b += neb.b * d / 1024;
      c.at(x, y) = sky;
    }
}

void PaintStars(Canvas& c) {
  Prng rng(0x51A75u);
  PaintStarField(c, rng, 700, {255, 225, 190});
  // A few bright ones with spikes, kept off the panel and the name.
  const int bright_stars[][3] = {
      {12, 14, 7}, {300, 22, 5}, {8, 128, 4}, {306, 150, 6}, {70, 176, 3}};
  for (const auto& s : bright_stars) PaintSpikes(c, s[0], s[1], s[2], 720, {210, 225, 255});
}

// A line of text under a one-pixel dark shadow.
void PaintLine(Canvas& c, const TextImage& set, int left, int top, Rgb colour) {
  PaintShadowedText(c, set, left, top, colour, {0, 0, 6});
}

void PaintTopLine(Canvas& c, FontLibrary& fonts) {
  const TextImage set = RenderText(fonts, kTopStyle, "SOUND SETUP");
  const int left = (kW - set.ink.width) / 2;
  const int top = 14 - set.baseline;
  PaintLine(c, set, left, top, {205, 190, 255});
  // Thin rules either side, fading outwards.
  const int gap = 10, len = 90;
  for (int k = 0; k < len; ++k) {
    const int a = 900 * (len - k) / len;
    c.add(left - gap - k, 10, {150, 140, 255}, a);
    c.add(left + set.ink.width + gap + k, 10, {150, 140, 255}, a);
  }
}

void PaintHeadings(Canvas& c, FontLibrary& fonts) {
  for (int col = 0; col < kSetupColumns; ++col) {
    const TextImage set = RenderText(fonts, kHeadingStyle, kSetupChoices[col].heading);
    const SetupColumn& g = kSetupGeometry[col];
    const int left = col == 0 ? g.x + kDeviceIndent : (g.x + g.x2 + 1 - set.ink.width) / 2;
    PaintLine(c, set, left, 31 - set.baseline, {150, 225, 255});
  }
}

// A frame of light around the panel, glowing outwards.
void PaintFrame(Canvas& c) {
  const Rgb glow{70, 170, 255};
  for (int d = 1; d <= 4; ++d) {
    const int a = d == 1 ? 1024 : 420 / d;
    for (int x = kPanelX0 - d; x <= kPanelX1 + d; ++x) {
      c.add(x, kPanelY0 - d, glow, a);
      c.add(x, kPanelY1 + d, glow, a);
    }
    for (int y = kPanelY0 - d + 1; y <= kPanelY1 + d - 1; ++y) {
      c.add(kPanelX0 - d, y, glow, a);
      c.add(kPanelX1 + d, y, glow, a);
    }
  }
}

void PaintName(Canvas& c, FontLibrary& fonts) {
  PaintChromeName(c, RenderText(fonts, kNameStyle, "STARFOLD"), 137, 12, 4, 1);
}

void PaintHelp(Canvas& c, FontLibrary& fonts) {
  const TextImage set =
      RenderText(fonts, kHelpStyle, "arrow keys choose    \xB7    Enter starts the show");
  PaintLine(c, set, (kW - set.ink.width) / 2, 197 - set.baseline, {150, 175, 220});
}

// --- The palette ------------------------------------------------------------------------------

void PutEntry(PaletteBlock& pal, int i, Rgb c) {
  pal[static_cast<std::size_t>(i) * 3] = static_cast<uint8_t>(std::clamp(c.r, 0, 255));
  pal[static_cast<std::size_t>(i) * 3 + 1] = static_cast<uint8_t>(std::clamp(c.g, 0, 255));
  pal[static_cast<std::size_t>(i) * 3 + 2] = static_cast<uint8_t>(std::clamp(c.b, 0, 255));
}

// The glass and its highlight, level 0..14.
Rgb Glass(int level) { return Mix({6, 8, 28}, {58, 56, 124}, level * 1024 / 14); }
Rgb Lit(int level) { return Mix({38, 70, 150}, {112, 150, 236}, level * 1024 / 14); }

// The four text colours and their anti-aliasing levels (blends with the mean background).
constexpr Rgb kPlainInk{150, 166, 206}, kChosenInk{255, 212, 96};
constexpr Rgb kPlainLitInk{220, 230, 252}, kChosenLitInk{255, 238, 150};
constexpr int kInkAlpha[kSetupTextLevels] = {470, 760, 1024};

PaletteBlock SetupPalette() {
  PaletteBlock pal = BlackPalette();
  for (int l = 0; l < kSetupGlassLevels; ++l) {
    PutEntry(pal, kSetupGlassFirst + l, Glass(l));
    PutEntry(pal, kSetupGlassFirst + kSetupBarShift + l, Lit(l));
  }
  const Rgb glass_mean = Glass(4), lit_mean = Lit(4);
  for (int k = 0; k < kSetupTextLevels; ++k) {
    PutEntry(pal, kSetupTextPlain + k, Mix(glass_mean, kPlainInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextChosen + k, Mix(glass_mean, kChosenInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextPlain + kSetupBarShift + k, Mix(lit_mean, kPlainLitInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextChosen + kSetupBarShift + k,
             Mix(lit_mean, kChosenLitInk, kInkAlpha[k]));
  }
  PutRamp(pal, kChromeFirst, kChromeCount,
          {{0, {8, 6, 30}}, {250, {40, 60, 140}}, {550, {110, 150, 230}}, {1000, {255, 255, 255}}});
  PutRamp(pal, kStarFirst, kStarCount,
          {{0, {60, 60, 84}}, {500, {150, 150, 180}}, {1000, {255, 255, 255}}});
  PutRamp(pal, kSpaceFirst, kSpaceCount,
          {{0, {1, 1, 8}},
           {140, {8, 6, 30}},
           {300, {26, 12, 60}},
           {480, {64, 28, 110}},
           {660, {120, 44, 150}},
           {830, {190, 100, 180}},
           {1000, {245, 200, 235}}});
  PutRamp(pal, kAirFirst, kAirCount,
          {{0, {4, 8, 20}},
           {200, {14, 30, 60}},
           {420, {30, 90, 160}},
           {680, {80, 180, 245}},
           {1000, {235, 250, 255}}});
  PutRamp(pal, kGoldFirst, kGoldCount,
          {{0, {30, 12, 6}}, {300, {120, 60, 20}}, {600, {230, 150, 60}}, {1000, {255, 245, 210}}});
  return pal;
}

// The entries the art may use: none of the panel's pairs.
std::vector<int> ArtEntries() {
  std::vector<int> e = {0};
  auto range = [&e](int first, int count) {
    for (int i = first; i < first + count; ++i) e.push_back(i);
  };
  range(kChromeFirst, kChromeCount);
  range(kStarFirst, kStarCount);
  range(kSpaceFirst, kSpaceCount);
  range(kAirFirst, kAirCount);
  range(kGoldFirst, kGoldCount);
  return e;
}

// --- The panel --------------------------------------------------------------------------------

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The glass: the sky behind it, darkened to 15 levels with ordered dithering, a sheen towards
// the top and faint dividers in the gaps between the columns.
void PaintGlass(const Canvas& c, std::vector<uint8_t>& px) {
  for (int y = kPanelY0; y <= kPanelY1; ++y)
    for (int x = kPanelX0; x <= kPanelX1; ++x) {
      const Rgb& p = c.at(x, y);
      const int lum = std::clamp((3 * p.r + 4 * p.g + 2 * p.b) / 9, 0, 255);
      // In 16ths of a level: the sky's brightness, then the sheen.
      int v = 24 + lum * 16 * 8 / 160;
      v += std::max(0, 40 - (y - kPanelY0)) * 16 * 3 / 40;
      int level = (v + kBayer4[y & 3][x & 3]) / 16;
      for (int g = 0; g + 1 < kSetupColumns; ++g) {
        const int mid = (kSetupGeometry[g].x2 + kSetupGeometry[g + 1].x + 1) / 2;
        const int edge = std::min(y - kPanelY0, kPanelY1 - y);
        if (x == mid && edge >= 3) level = std::max(level, std::min(11, 6 + edge / 2));
      }
      px[static_cast<std::size_t>(y) * kW + x] =
          static_cast<uint8_t>(kSetupGlassFirst + std::clamp(level, 0, kSetupGlassLevels - 1));
    }
}

// Coverage to an anti-aliasing level: -1 for none (the glass shows), else 0..2.
int InkLevel(int coverage) {
  if (coverage >= 200) return 2;
  if (coverage >= 120) return 1;
  if (coverage >= 56) return 0;
  return -1;
}

void PaintLabels(FontLibrary& fonts, std::vector<uint8_t>& px) {
  for (int col = 0; col < kSetupColumns; ++col) {
    const SetupColumn& g = kSetupGeometry[col];
    for (int row = 0; row < g.rows; ++row) {
      const TextImage set = RenderText(fonts, kLabelStyle, kSetupChoices[col].rows[row].label);
      const int slot = kSetupTop + kSetupRowHeight * row;
      const int top = slot + kBaselineRow - set.baseline;
      const int left = col == 0 ? g.x + kDeviceIndent : (g.x + g.x2 + 1 - set.ink.width) / 2;
      const int base = row == 0 ? kSetupTextChosen : kSetupTextPlain;  // all settings start at 0
      for (int y = 0; y < set.ink.height; ++y)
        for (int x = 0; x < set.ink.width; ++x) {
          const int sx = left + x, sy = top + y;
          // Within the column and off the slot's first and last row.
          if (sx < g.x || sx > g.x2 || sy <= slot || sy >= slot + kSetupRowHeight - 1) continue;
          const int k = InkLevel(set.ink.at(x, y));
          if (k >= 0) px[static_cast<std::size_t>(sy) * kW + sx] = static_cast<uint8_t>(base + k);
        }
    }
  }
}

}  // namespace

std::vector<uint8_t> MakeSetupPicture(BuildContext& context, const std::string&) {
  FontLibrary& fonts = context.fonts();
  Canvas c;
  PaintSky(c);
  PaintStars(c);
  PaintPlanet(c, kPlanet);
  PaintFrame(c);
  PaintTopLine(c, fonts);
  PaintHeadings(c, fonts);
  PaintName(c, fonts);
  PaintHelp(c, fonts);
  const PaletteBlock pal = SetupPalette();
  std::vector<uint8_t> pixels = Quantise(c, pal, ArtEntries());
  PaintGlass(c, pixels);
  PaintLabels(fonts, pixels);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

}  // namespace sf::assets
