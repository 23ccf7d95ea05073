// The end scroller: text fed row by row into the bottom of a scroll page, the page wobbled
// row by row into a second page and column pair by column pair onto the screen.
#include "effects/outtro.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "display/pages.h"
#include "display/screen.h"
#include "effects/font10_metrics.h"
#include "effects/row_copy.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf {
namespace outtro {

State state;

// Credits first, then the coders' greetings; every line fits 280 pixels of the font.
const std::array<std::string_view, atekst + 1> tekst = {
    "You have been watching:",     // 0
    "",                            // 1
    "--STARFOLD--",                // 2
    "",                            // 3
    "By Halcyone",                 // 4
    "Vrimla 95",                   // 5: the release event and year
    "Brought to you by:",          // 6
    "",                            // 7
    "CODING:",                     // 8
    "Tovrin",                      // 9
    "Kelzabar",                    // 10
    "",                            // 11
    "MUSIC:",                      // 12
    "Nimbro",                      // 13
    "",                            // 14
    "PARTY-TRANSPORT:",            // 15
    "Grubbel",                     // 16
    "",                            // 17
    "",                            // 18
    "Special thanx to:",           // 19
    "Fennick",                     // 20
    "For last minute rendering",   // 21
    "",                            // 22
    "Tovrin:",                     // 23
    "",                            // 24
    "Plinth: Keep it loud!",       // 25
    "Oskava: Thanx for coffee!",   // 26
    "Dremmel: See you soon.",      // 27
    "Yulla: Your tunes rock!",     // 28
    "Skarp: Got my disk?",         // 29
    "Munwort: Fix the modem!",     // 30
    "",                            // 31
    "Kelzabar:",                   // 32
    "",                            // 33
    "Plinth: Still waiting",       // 34
    "for the sources...",          // 35
    "Oskava: Nice pixels!",        // 36
    "Grubbel: Safe driving!",      // 37
    "Fennick: Great renders!",     // 38
    "Quibble: No sleeping!",       // 39
    "Tessaro: Where is the",       // 40
    "demo you promised?",          // 41
    "Vantle: Keep on tracking.",   // 42
    "Ombrey: Hello up north!",     // 43
    "Zelko: Buy a faster PC!",     // 44
    "Pirrup & Hask: Cool party!",  // 45
    "Nimbro: Next time we",        // 46
    "make a real soundtrack.",     // 47
    "",                            // 48
    "",                            // 49
    "",                            // 50
};

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPaletteBytes = 768;
constexpr uint16_t kSpaceWidth = 6;
constexpr int kFeedRow = 198;  // the scroll page row the strip feeds

using Glyph = Font10Glyph;
constexpr const auto& kGlyphs = kFont10Glyphs;
constexpr int kGlyphCount = sizeof(kGlyphs) / sizeof(kGlyphs[0]);

// Offset of each glyph's bitmap: the sizes of the glyphs before it.
constexpr std::array<uint16_t, kGlyphCount + 1> kGlyphOffsets = [] {
  std::array<uint16_t, kGlyphCount + 1> o{};
  for (int i = 0; i < kGlyphCount; ++i)
    o[i + 1] = static_cast<uint16_t>(o[i] + kGlyphs[i].w * kGlyphs[i].h);
  return o;
}();

constexpr int glyphIndex(char c) {
  for (int i = 0; i < kGlyphCount; ++i)
    if (kGlyphs[i].c == c) return i;
  return -1;
}

constexpr bool glyphsFitTheStrip() {
  for (const Glyph& g : kGlyphs)
    if (g.y + g.h > kStripRows) return false;
  return true;
}

static_assert(kGlyphOffsets[glyphIndex('B')] == 280);
static_assert(kGlyphOffsets[glyphIndex('a')] == 5800);
static_assert(kGlyphOffsets[glyphIndex('1')] == 9839);
static_assert(kGlyphOffsets[glyphIndex('/')] == 12399);
static_assert(kGlyphOffsets[kGlyphCount] == kFontBytes);
static_assert(glyphsFitTheStrip());  // so print never writes below the strip

// getfileinfo for an entry read whole; a missing entry or one shorter than what is read from
// it is a run-time error.
ArcEntry lookup(const char* name, int32_t need) {
  const ArcEntry e = LookUp(name);
  if (e.orgsize < need)
    throw RuntimeError(kReadPastEnd, std::string("entry \"") + name + "\" holds fewer than " +
                                         std::to_string(need) + " bytes");
  return e;
}

// Reads n bytes at offs of the archive.
void readArchive(int32_t offs, uint8_t* dst, int32_t n) {
  ArcFile f(machine::hostPath(arcname()));
  f.seek(offs);
  f.read(dst, static_cast<size_t>(n));
}

void nextIndex() {
  if (++state.tabeltel == kSineSteps) state.tabeltel = 0;
}

}  // namespace

bool getcharinfo(char chr, uint16_t& w, uint16_t& h, uint16_t& offs_, uint16_t& y) {
  const int i = glyphIndex(chr);
  if (i < 0) {
    w = kSpaceWidth, h = 0, offs_ = 0, y = 0;
    return false;
  }
  w = kGlyphs[i].w, h = kGlyphs[i].h, offs_ = kGlyphOffsets[i], y = kGlyphs[i].y;
  return true;
}

void print(std::string_view txt, uint8_t* strip) {
  uint16_t w, h, o, y;
  uint16_t total = 0;
  for (char c : txt) {
    getcharinfo(c, w, h, o, y);
    total = static_cast<uint16_t>(total + w);
  }
  int16_t pen = static_cast<int16_t>(144 - (total >> 1));
  for (char c : txt) {
    if (!getcharinfo(c, w, h, o, y)) {
      pen = static_cast<int16_t>(pen + kSpaceWidth);
      continue;
    }
    putsprite(static_cast<uint16_t>(pen + 1000), y, w, h, state.font.get() + o, strip);
    pen = static_cast<int16_t>(pen + w + 1);
  }
}

void scroll(uint8_t* page, const uint8_t* strip, uint16_t row) {
  if (row >= kStripRows)
    throw RuntimeError(kRangeCheckError, "range check error: strip row " + std::to_string(row));
  std::memmove(page + kWidth, page + 2 * kWidth, (kHeight - 2) * kWidth);
  std::memcpy(page + kFeedRow * kWidth, strip + row * kWidth, kWidth);
}

void scrollDown(const uint8_t* strip, uint16_t row) {
  if (row >= kStripRows)
    throw RuntimeError(kRangeCheckError, "range check error: strip row " + std::to_string(row));
  uint8_t* const buffer = state.page2_mem.get();
  uint8_t* page = state.page2;
  if (page + (kHeight + 1) * kWidth > buffer + kScrollBufferRows * kWidth) {
    std::memmove(buffer, page, kPageBytes);  // back to the top of the buffer
    page = buffer;
  }
  // Row 0 and row 199 stay as they were; the rows between come from one row further down.
  CopyRow(page + kWidth, page, kWidth);
  CopyRow(page + kHeight * kWidth, page + (kHeight - 1) * kWidth, kWidth);
  page += kWidth;
  CopyRow(page + kFeedRow * kWidth, strip + row * kWidth, kWidth);
  state.page2 = page;
}

void clspage3(uint8_t* strip) { std::memset(strip, 0, kStripBytes); }

void precalcsin() {
  for (int i = 0; i < kSineSteps; ++i)
    state.tabel2[i] = static_cast<uint8_t>(std::lrint(std::sin(i / 180.0 * 6.283) * 10) + 10);
}

void rowwobble(const uint8_t* src, uint8_t* dst, uint16_t start) {
  state.tabeltel = static_cast<uint16_t>(start % kSineSteps);
  for (int r = 0; r < kHeight; ++r) {
    const int v = state.tabel2[state.tabeltel];
    nextIndex();
    const uint8_t* s = src + r * kWidth;
    uint8_t* d = dst + r * kWidth;
    if (v == 10) {
      CopyRow(d, s, kWidth);
    } else if (v > 10) {
      const int shift = v - 10;  // at most 245: always inside the row
      CopyRow(d + shift, s, 2 * ((kWidth - shift) >> 1));
    } else {
      const int shift = 10 - v;
      CopyRow(d, s + shift, 2 * ((kWidth - shift) >> 1));
    }
  }
}

void columnwobble(const uint8_t* src, uint8_t* dst, uint16_t start) {
  // Each pair of columns j moves down by tabel2 - 10 rows (up when negative): destination row R
  // of the pair takes source row R - down when that row exists, and is left as it was
  // otherwise. Neighbouring pairs mostly share a shift, so the pass goes by pieces of at most
  // 16 bytes with one shift each, and walks the destination row by row so that both pictures
  // are read and written in order.
  constexpr int kPairs = kWidth / 2;
  constexpr int kBlock = 16;
  struct Piece {
    int x, bytes, down;
  };
  std::array<Piece, kPairs> pieces;
  int n = 0;
  int lowest = 0, highest = 0;  // the smallest and the largest shift
  state.tabeltel = static_cast<uint16_t>(start % kSineSteps);
  for (int j = 0; j < kPairs; ++j) {
    const int down = state.tabel2[state.tabeltel] - 10;
    nextIndex();
    if (n > 0 && pieces[n - 1].down == down && pieces[n - 1].bytes < kBlock) {
      pieces[n - 1].bytes += 2;
    } else {
      pieces[n++] = Piece{2 * j, 2, down};
    }
    lowest = j == 0 ? down : std::min(lowest, down);
    highest = j == 0 ? down : std::max(highest, down);
  }
  // The pieces whose whole 16-byte block lies inside the row come first; for them, where
  // each block goes in a row and where it comes from, relative to the destination row.
  int blocks = 0;
  while (blocks < n && pieces[blocks].x + kBlock <= kWidth) ++blocks;
  std::array<int, kPairs> block_at, block_from;
  for (int i = 0; i < blocks; ++i) {
    block_at[i] = pieces[i].x;
    block_from[i] = pieces[i].x - pieces[i].down * kWidth;
  }

  // Rows that every piece reaches: each piece is copied as a whole block, left to right, so a
  // block's bytes past its piece are overwritten by the pieces after it; the pieces at the end
  // of the row are copied exactly, pair by pair.
  const int full_from = std::max(0, highest);
  const int full_to = std::min(kHeight - 1, kHeight - 1 + lowest);
  for (int row = 0; row < kHeight; ++row) {
    uint8_t* d = dst + row * kWidth;
    if (row >= full_from && row <= full_to) {
      const uint8_t* s = src + row * kWidth;
      for (int i = 0; i < blocks; ++i) std::memcpy(d + block_at[i], s + block_from[i], kBlock);
      for (int i = blocks; i < n; ++i) {
        const Piece& p = pieces[i];
        for (int b = 0; b < p.bytes; b += 2)
          std::memcpy(d + p.x + b, s + p.x + b - p.down * kWidth, 2);
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const Piece& p = pieces[i];
      const int y = row - p.down;
      if (y >= 0 && y < kHeight) CopyPiece(d + p.x, src + y * kWidth + p.x, p.bytes);
    }
  }
}

void begin() {
  state.pal = std::make_unique<uint8_t[]>(kPaletteBytes);
  state.page2_mem = std::make_unique<uint8_t[]>(static_cast<size_t>(kScrollBufferRows) * kWidth);
  state.page1_mem = std::make_unique<uint8_t[]>(kPageBytes);
  state.page3_mem = std::make_unique<uint8_t[]>(kStripBytes);
  state.page2 = state.page2_mem.get();
  state.page1 = state.page1_mem.get();
  state.page3 = state.page3_mem.get();
  precalcsin();

  openscreen();
  cls(0, state.page1);
  cls(0, state.page2);
  clspage3(state.page3);
  state.teller1 = 0;
  state.teller2 = 0;

  state.font = std::make_unique<uint8_t[]>(kFontBytes);
  readArchive(lookup("font10.dat", kFontBytes).offs, state.font.get(), kFontBytes);

  cls(0, state.page1);
  readArchive(lookup("font.pal", kPaletteBytes).offs, state.pal.get(), kPaletteBytes);
  palette(state.pal.get());

  state.txtregel = 0;
  state.txthoogtel = 0;
}

void frame() {
  waitvbl();
  ++state.txthoogtel;
  if (state.txthoogtel == kStripRows) {
    state.txthoogtel = 0;
    clspage3(state.page3);
    print(tekst[state.txtregel], state.page3);
    ++state.txtregel;
    if (state.txtregel > atekst) state.txtregel = 0;
  }
  scrollDown(state.page3, state.txthoogtel);
  rowwobble(state.page2, state.page1, state.teller1);
  columnwobble(state.page1, screen, state.teller2);
  state.teller1 = static_cast<uint16_t>((state.teller1 + 2) % kSineSteps);
  state.teller2 = static_cast<uint16_t>((state.teller2 + 2) % kSineSteps);
}

void finish() {
  state.font.reset();
  state.page1 = state.page2 = state.page3 = nullptr;
  state.page1_mem.reset();
  state.page2_mem.reset();
  state.page3_mem.reset();
  state.pal.reset();
  closescreen();
}

}  // namespace outtro

void OuttroLeaves() {}

void DoOuttro() {
  outtro::state = {};
  using namespace outtro;
  begin();
  do {
    frame();
  } while (!machine::machine().biosKeyPressed());
  finish();
}

}  // namespace sf
