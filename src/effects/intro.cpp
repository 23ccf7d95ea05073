// The intro: six credits, waved, glowing and starred, on a 35 Hz timer.
//
// Every frame the credit page (the shared work page) is waved into the wave page, the glow page
// is darkened by 4 and brightened towards the wave page, and the glow page goes to the screen
// with the stars on top. The wave strength is the tick counter: it counts down while a credit
// calms, stands at strength 1 while it holds, and counts up while the wave builds again.
#include "effects/intro.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "display/pages.h"
#include "display/screen.h"
#include "display/timer.h"
#include "effects/row_copy.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "music/music.h"

namespace sf {
namespace intro {

State state;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr uint16_t kHoldTicks = 127;  // GlobalCount that ends a hold
constexpr int kFadeOutFrames = 64;
constexpr int kPaletteBytes = 768;

// The wave window every frame uses: top-left (70, 83), 45 x 4 pixels wide, 55 rows high.
constexpr int16_t kWaveX = 70, kWaveY = 83, kWaveQuads = 45, kWaveRows = 55;

// A credit sprite: its archive entry, where its first run is drawn, and whether its byte
// count comes from the packed size (the third one does) instead of the unpacked size.
struct Credit {
  const char* entry;
  int16_t x, y;
  bool packed_size;
};
constexpr Credit kCreditTable[kCredits] = {
    {"coding.spr", 114, 82, false}, {"brelmo.spr", 94, 82, false},
    {"zastri.spr", 74, 82, true},   {"music.spr", 110, 82, false},
    {"ovrant.spr", 130, 82, false}, {"halcyone.spr", 100, 82, false},
};

// What every tick does besides the counter: count the intro tick and step both phases from
// the frame's copies, so a frame with several ticks still steps them only once.
void tick() {
  ++state.GlobalCount;
  state.itel = static_cast<uint16_t>((shared.tel + 2) % kSineSteps);
  state.itel2 = static_cast<uint16_t>((state.tel2 + 4) % kSineSteps);
  // The emulated interrupt controller needs no end-of-interrupt.
}

void showCredit(int k) {
  cls(0, state.page);
  const Credit& c = kCreditTable[k];
  putsprite(c.x, c.y, state.sprites[k], state.page);
}

void calm() {
  SetTimer(Handler1, kTimerRate);
  shared.ICount = kMaxStrength;
  do {
    frame(true);
  } while (state.uitwijk > 2);
  CleanUpTimer();
}

void build() {
  SetTimer(Handler3, kTimerRate);
  shared.ICount = 2;
  state.GlobalCount = 0;
  do {
    frame(true);
  } while (state.uitwijk < kMaxStrength);
  CleanUpTimer();
}

// The hold between calm and build: timed by GlobalCount, which the build clears.
void hold() {
  SetTimer(Handler2, kTimerRate);
  shared.ICount = 0;
  do {
    frame(false);
  } while (state.GlobalCount < kHoldTicks);
  CleanUpTimer();
}

// The last credit's hold: 50 ticks counted in ICount.
void finalHold() {
  SetTimer(Handler2, kTimerRate);
  shared.ICount = 0;
  do {
    frame(false);
  } while (state.uitwijk < kMaxStrength);
  CleanUpTimer();
}

[[noreturn]] void waveOffPage() {
  throw RuntimeError(kRangeCheckError, "range check error: wave leaves the page");
}

}  // namespace

namespace {

// A pixel darkened: max(v - 4, 0), for every value (the stars on the screen in the closing
// fade are brighter than the glow page's 0..63).
inline uint8_t darker(uint8_t v) { return static_cast<uint8_t>(v > 4 ? v - 4 : 0); }

// A glow pixel e brightened towards s: min(e + (s shr 3), 63) where e < s. The sum stays in
// 8 bits: a value above 63 becomes 63 first, so it is at most 63 + 31. Formed either way, so
// that the loops run on whole vectors.
inline uint8_t brighter(uint8_t s, uint8_t e) {
  const auto up = static_cast<uint8_t>(std::min<uint8_t>(e, 63) + (s >> 3));
  return e < s ? std::min<uint8_t>(up, 63) : e;
}

// fade2dark(dest), copypageblur(src, dest), then copypage(dest, shown), in one pass.
void darkenGlowAndShow(const uint8_t* __restrict src, uint8_t* __restrict dest,
                       uint8_t* __restrict shown) {
  for (int o = 0; o < kPageBytes; ++o) shown[o] = dest[o] = brighter(src[o], darker(dest[o]));
}

}  // namespace

void fade2dark(uint8_t* page) {
  uint8_t* __restrict p = page;
  for (int o = 0; o < kPageBytes; ++o) p[o] = darker(p[o]);
}

void copypageblur(const uint8_t* src, uint8_t* dest) {
  const uint8_t* __restrict s = src;
  uint8_t* __restrict d = dest;
  for (int o = 0; o < kPageBytes; ++o) d[o] = brighter(s[o], d[o]);
}

void precalcsin(int16_t amp) {
  const auto make = [amp](std::array<int16_t, kSineSteps>& table) {
    for (int i = 0; i < kSineSteps; ++i)
      table[i] = static_cast<int16_t>(std::lrint(std::sin(i / 180.0 * 6.283) * amp));
  };
  if (amp < 0 || amp > kMaxStrength) {
    make(state.tabel);
    return;
  }
  // The calm and the build ask for every strength again and again: each table is made once.
  if (!state.sine_made[amp]) {
    make(state.sines[amp]);
    state.sine_made[amp] = true;
  }
  state.tabel = state.sines[amp];
}

void initstars() {
  for (int s = 0; s < kStars; ++s) {
    state.xstars[s] = Random(kStarRange);
    state.ystars[s] = Random(kHeight);
    state.vstars[s] = static_cast<uint16_t>(Random(32) + 1);
  }
}

void proceedstars() {
  for (int s = 0; s < kStars; ++s) {
    state.xstars[s] = static_cast<uint16_t>(state.xstars[s] + state.vstars[s]);
    if (state.xstars[s] >= kStarRange) state.xstars[s] = 0;
    shared.ink = static_cast<uint8_t>(state.vstars[s] + 63);
    plot(static_cast<int16_t>(state.xstars[s] >> 5), static_cast<int16_t>(state.ystars[s]), screen);
  }
}

namespace {

// The wave over the window, with the window's rows before the row pass taken from `under`
// (the destination page's rows y0.., as wave() reads them) or, where it is null, zero (a
// cleared destination, which then need not be cleared first).
void waveOver(int16_t x0, int16_t y0, int16_t quads, int16_t rows, uint16_t phase1, uint16_t phase2,
              const uint8_t* src, const uint8_t* under, uint8_t* dst) {
  const int width = 4 * quads;
  const auto [lo, hi] = std::minmax_element(state.tabel.begin(), state.tabel.end());
  const int tmin = *lo, tmax = *hi;
  // The window, its rows one row higher and moved sideways, and its column pairs moved up and
  // down must all stay on the page, each row within its own row.
  const bool window_on_page =
      quads >= 1 && rows >= 1 && x0 >= 0 && x0 + width <= kWidth && y0 >= 1 && y0 + rows <= kHeight;
  const bool rows_on_page = x0 + tmin >= 0 && x0 + width + tmax <= kWidth;
  const bool columns_on_page = y0 + tmin >= 0 && y0 + rows - 1 + tmax < kHeight;
  if (!window_on_page || !rows_on_page || !columns_on_page) waveOffPage();

  // Row pass: every row of the window one row higher, moved sideways. The column pass reads
  // only the window rows as the row pass leaves them, and clears the rest of the page, so the
  // rows are moved straight into those window rows, set aside; the first row's move lands
  // above the window and is cleared anyway.
  uint8_t* const window = state.wave_window.data();
  const size_t window_bytes = static_cast<size_t>(rows) * kWidth;
  if (under != nullptr) {
    std::memcpy(window, under + y0 * kWidth, window_bytes);
  } else {
    std::memset(window, 0, window_bytes);
  }
  for (int r = 1; r < rows; ++r) {
    const int t = state.tabel[(phase1 + r) % kSineSteps];
    std::memcpy(window + (r - 1) * kWidth + x0 + t, src + (y0 + r) * kWidth + x0, width);
  }
  // Column pass: each pair of columns takes the pair to its right, moved up or down, and is
  // zero elsewhere; the rightmost pair has no pair to its right and is zero throughout.
  // Neighbouring pairs with one shift go as one piece of at most 32 bytes.
  struct Piece {
    int x, bytes, down;  // down: the page offset of the shift
  };
  constexpr int kPairs = kWidth / 2 - 1;
  constexpr int kPieceBytes = 32;
  std::array<Piece, kPairs> pieces;
  int n = 0;
  for (int j = 0; j < kPairs; ++j) {
    const int down = state.tabel[(phase2 + j) % kSineSteps] * kWidth;
    if (n > 0 && pieces[n - 1].down == down && pieces[n - 1].bytes < kPieceBytes) {
      pieces[n - 1].bytes += 2;
    } else {
      pieces[n++] = Piece{2 * j, 2, down};
    }
  }
  std::memset(dst, 0, kPageBytes);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = window + i * kWidth + 2;
    uint8_t* d = dst + (y0 + i) * kWidth;
    for (int k = 0; k < n; ++k)
      CopyPiece(d + pieces[k].down + pieces[k].x, s + pieces[k].x, pieces[k].bytes);
  }
}

}  // namespace

void wave(int16_t x0, int16_t y0, int16_t quads, int16_t rows, uint16_t phase1, uint16_t phase2,
          const uint8_t* src, uint8_t* dst) {
  waveOver(x0, y0, quads, rows, phase1, phase2, src, dst, dst);
}

void loadpalette() {
  const ArcEntry e = findentry("intro.pal");
  if (e.orgsize < kPaletteBytes)
    throw RuntimeError(kReadPastEnd, "entry \"intro.pal\" holds fewer than 768 bytes");
  ArcFile f(machine::hostPath(arcname()));
  f.seek(e.offs);
  std::vector<uint8_t> pal(kPaletteBytes);
  f.read(pal.data(), pal.size());
  palette(pal.data());
}

void loadspr() {
  for (int k = 0; k < kCredits; ++k) {
    const ArcEntry e = LookUp(kCreditTable[k].entry);
    // The low 16 bits of the size field; the read stays inside the entry's own bytes.
    const uint16_t bytes = static_cast<uint16_t>(kCreditTable[k].packed_size ? e.psize : e.orgsize);
    EntryFile f(kCreditTable[k].entry);
    loadsprite(f, state.sprites[k], kWidth, bytes);
  }
}

void unloadspr() {
  for (CompiledSprite& s : state.sprites) std::vector<uint8_t>().swap(s.image);
}

void Handler1() {
  --shared.ICount;
  tick();
}

void Handler2() {
  ++shared.ICount;
  tick();
}

void Handler3() {
  ++shared.ICount;
  tick();
}

void allocate() {
  state.page = shared.Screen2;
  cls(0, state.page);
  state.page2 = std::make_unique<uint8_t[]>(kPageBytes);
  state.page3 = std::make_unique<uint8_t[]>(kPageBytes);
  cls(0, state.page2.get());
  cls(0, state.page3.get());
}

void frame(bool sine) {
  state.uitwijk = static_cast<int16_t>(shared.ICount);
  shared.tel = state.itel;
  state.tel2 = state.itel2;
  if (sine) precalcsin(std::clamp<int16_t>(state.uitwijk, 0, kMaxStrength));
  waitvbl();
  // The wave page as cleared and waved: the wave reads none of what the page held.
  waveOver(kWaveX, kWaveY, kWaveQuads, kWaveRows, shared.tel, state.tel2, state.page, nullptr,
           state.page2.get());
  uint8_t* const shown = screen;
  machine::machine().noteWriteTo(shown);
  darkenGlowAndShow(state.page2.get(), state.page3.get(), shown);
  proceedstars();
}

void release() {
  state.page2.reset();
  state.page3.reset();
  unloadspr();
}

bool memoryHeld() {
  if (state.page2 || state.page3) return true;
  for (const CompiledSprite& s : state.sprites)
    if (s.image.capacity() != 0) return true;
  return false;
}

}  // namespace intro

// The same generator calls as the intro's own start: its star set-up, into its star table.
void IntroLeaves() { intro::initstars(); }

void DoIntro() {
  intro::state = {};
  using namespace intro;
  allocate();
  shared.tel = 0;
  state.tel2 = 0;
  // The handlers derive the phases from the frame's copies; they start from 0 as at program
  // start, also when the intro runs a second time in one process.
  state.itel = 0;
  state.itel2 = 0;

  initstars();
  openscreen();
  loadpalette();
  loadspr();

  if (!shared.Silence) {
    const MusicWait wait(music::kCreditsCue);
    while (MusicOrder(255) != music::kCreditsCue.order) {
    }
  }

  state.GlobalCount = 0;
  for (state.textnr = 1; state.textnr <= 5; ++state.textnr) {
    showCredit(state.textnr - 1);
    calm();
    precalcsin(1);
    hold();
    build();
  }

  showCredit(kCredits - 1);
  calm();
  precalcsin(1);
  finalHold();

  // The stars stand still while every pixel value goes down to 0.
  for (int n = 0; n < kFadeOutFrames; ++n) {
    waitvbl();
    fade2dark(screen);
  }
  release();
}

}  // namespace sf
