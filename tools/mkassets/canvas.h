// The integer RGB canvas the picture makers compose on, with the painting helpers they share
// (mixing, star fields, spiked stars) and the mapping of a finished canvas onto a palette by
// error diffusion. Integer arithmetic only, so every build gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "prng.h"
#include "ramps.h"

namespace sf::assets {

constexpr int kCanvasWidth = 320;
constexpr int kCanvasHeight = 200;

// An RGB picture, components 0..255 (kept wider while composing, clamped when mapped).
struct Canvas {
  std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight);
  Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * kCanvasWidth + x]; }
  const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y) * kCanvasWidth + x]; }
  // Adds colour c scaled by amount / 1024; pixels off the canvas are ignored.
  void add(int x, int y, Rgb c, int amount);
  // Blends towards colour c by amount / 1024; pixels off the canvas are ignored.
  void blend(int x, int y, Rgb c, int amount);
};

// a blended towards b by t / 1024 (t 0..1024).
Rgb Mix(Rgb a, Rgb b, int t);

// count faint stars anywhere on the canvas, mostly dim; a third each white, blue-white and
// warm (the warm tone is the caller's).
void PaintStarField(Canvas& c, Prng& rng, int count, Rgb warm);

// A bright star at (x, y) with four spikes of len pixels, starting at peak / 1024 of tone
// next to the centre and fading outwards.
void PaintSpikes(Canvas& c, int x, int y, int len, int peak, Rgb tone);

// Every palette entry, 0..255.
std::vector<int> AllEntries();

// The entry among entries nearest to (r, g, b) by a weighted RGB distance (green counts
// most); ties go to the earlier entry.
int NearestEntry(const PaletteBlock& pal, const std::vector<int>& entries, int r, int g, int b);

// Floyd-Steinberg error diffusion of the canvas onto the given palette entries, in integers.
std::vector<uint8_t> Quantise(const Canvas& c, const PaletteBlock& pal,
                              const std::vector<int>& entries);

}  // namespace sf::assets
