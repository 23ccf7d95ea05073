// The tunnel: its palette, the wall-coordinate table, the texture load, the frame drawer, the
// tick handlers and one whole silent run, phase by phase.
#include "effects/tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;
using machine::Machine;

// Byte a of our "plasma.bin": every value 0..255 occurs, and the last byte is not 0 so that a
// read of it would show.
uint8_t plasmaByte(int a) {
  if (a == 65535) return 255;
  return static_cast<uint8_t>(a * 37 + (a >> 8) * 11);
}

std::vector<uint8_t> plasmaData(int size) {
  std::vector<uint8_t> d(static_cast<size_t>(size));
  for (int a = 0; a < size; ++a) d[static_cast<size_t>(a)] = plasmaByte(a);
  return d;
}

// The tunnel palette as its table gives it, entry by entry.
Pal tunnelPalette() {
  Pal p{};
  for (int e = 1; e < 256; ++e) {
    const int r = e < 128 ? 127 - e : 255 - e;
    p[3 * e] = static_cast<uint8_t>(e < 128 ? r / 4 : r / 2);
    p[3 * e + 1] = static_cast<uint8_t>(r / 3);
    p[3 * e + 2] = static_cast<uint8_t>(e < 128 ? r / 2 : r / 4);
  }
  return p;
}

// Step k (0..63) of the 64-step fade from black to p: one increment of 4 p per step, 8.8.
Pal fadeInStep(const Pal& p, int k) {
  Pal out{};
  for (int i = 0; i < 768; ++i) out[i] = static_cast<uint8_t>((k + 1) * 4 * p[i] / 256);
  return out;
}

// Step k (0..15) of the 16-step fade from c to 60 in every component.
Pal brightenStep(const Pal& c, int k) {
  Pal out{};
  for (int i = 0; i < 768; ++i) {
    const int v = c[i] * 256 + (k + 1) * ((60 * 256 - c[i] * 256) / 16);
    out[i] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

using testing::FixtureArchive;

// The usual fixture: another entry first, so that the texture does not start at offset 0.
std::vector<ArchiveEntryData> fixtureEntries(int plasma_size = 65536) {
  return {{"intro.pal", std::vector<uint8_t>(768, 7), 0, ""},
          {"plasma.bin", plasmaData(plasma_size), 0, "texture"}};
}

// A machine in mode 13h with the shared variables at their start values.
struct TunnelMachine {
  testing::VirtualMachine vm;
  TunnelMachine() {
    ResetShared();
    SetMode();
  }
};

// --- Palette, table, texture, drawing ----------------------------------------------------------

TEST(TunnelPaletteTest, MatchesTheTable) {
  TunnelMachine m;
  tunnel::SetTunnelPalette();
  Pal dac{};
  m.vm.machine.getDac(dac.data());
  EXPECT_TRUE(dac == tunnelPalette());
  // Blue-white at 1, black at 0 and 127, warm at 128, black at 255.
  const std::array<std::array<int, 4>, 6> known = {{{0, 0, 0, 0},
                                                    {1, 31, 42, 63},
                                                    {64, 15, 21, 31},
                                                    {127, 0, 0, 0},
                                                    {128, 63, 42, 31},
                                                    {255, 0, 0, 0}}};
  for (const auto& [e, r, g, b] : known) {
    EXPECT_EQ(dac[3 * e], r) << "entry " << e;
    EXPECT_EQ(dac[3 * e + 1], g) << "entry " << e;
    EXPECT_EQ(dac[3 * e + 2], b) << "entry " << e;
  }
}

TEST(TunnelMatrixTest, WallCoordinatesOfKnownCells) {
  TunnelMachine m;
  tunnel::TunnelMemory memory;
  tunnel::MakeMatrix();
  struct Case {
    int x, y;
    uint16_t entry;
  };
  const Case cases[] = {
      {80, 50, 64},     // the centre: angle 64, depth 6400 mod 256 = 0
      {0, 0, 6551},     // angle 151, depth 25
      {159, 0, 6377},   // angle -23 borrows: low byte 233, depth byte 24
      {80, 0, 12224},   // straight above: angle 192, depth 47
      {80, 99, 12352},  // straight below: angle 64, depth 48
      {0, 50, 7552},    // left: angle 128, depth 29
      {159, 50, 7680},  // right: angle 0, depth 30
      {159, 99, 6423},  // angle 23, depth 25
      {81, 49, 12000},  // angle -32 next to the centre: depth 1327 wraps to 47, borrows to 46
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunnel::state.Matrix[c.y * tunnel::kCols + c.x], c.entry) << c.x << "," << c.y;
  }
}

TEST(TunnelLoadTest, ReadsTheEntryAndHalvesIt) {
  TunnelMachine m;
  FixtureArchive arc(fixtureEntries());
  tunnel::TunnelMemory memory;
  std::memset(tunnel::state.Tunnel, 0xEE, tunnel::kTexels);
  tunnel::LoadTunnel();
  for (int a = 0; a < 65535; ++a) {
    ASSERT_EQ(tunnel::state.Tunnel[a], plasmaByte(a) >> 1) << "texel " << a;
  }
  EXPECT_EQ(tunnel::state.Tunnel[65535], 0);  // never read
}

TEST(TunnelLoadTest, BadArchivesEndWithARuntimeError) {
  struct Case {
    const char* what;
    std::vector<ArchiveEntryData> entries;
    int code;  // 0: loads
  };
  const std::vector<Case> cases = {
      {"no entry", {{"intro.pal", std::vector<uint8_t>(768, 7), 0, ""}}, kFileNotFound},
      {"one byte short", fixtureEntries(65534), kReadPastEnd},
      {"empty entry", fixtureEntries(0), kReadPastEnd},
      {"just the bytes read", fixtureEntries(65535), 0},
  };
  TunnelMachine m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureArchive arc(c.entries);
    tunnel::TunnelMemory memory;
    if (c.code == 0) {
      EXPECT_NO_THROW(tunnel::LoadTunnel());
      continue;
    }
    testing::ExpectRunTimeError([&] { tunnel::LoadTunnel(); }, c.code, "plasma.bin");
  }
  // No archive at all.
  machine::dataFileOverride() = "/nonexistent/starfold.dat";
  assignarc("starfold.dat");
  tunnel::TunnelMemory memory;
  testing::ExpectRunTimeError([&] { tunnel::LoadTunnel(); }, kFileNotFound);
  machine::dataFileOverride().clear();
}

TEST(DrawTunnelTest, FillsEachCellWithTheShiftedTexel) {
  TunnelMachine m;
  tunnel::TunnelMemory memory;
  for (int a = 0; a < tunnel::kTexels; ++a) {
    tunnel::state.Tunnel[a] = static_cast<uint8_t>((a * 7 + (a >> 8) * 3) & 127);
  }
  tunnel::MakeMatrix();
  std::memset(Screen, 200, kPageBytes);
  tunnel::state.AddF = 65500;  // the sums wrap past 65535
  DrawTunnel();
  for (int y = 0; y < tunnel::kRows; ++y) {
    for (int x = 0; x < tunnel::kCols; ++x) {
      const uint8_t t =
          tunnel::state
              .Tunnel[(tunnel::state.Matrix[y * tunnel::kCols + x] + tunnel::state.AddF) % 65536];
      for (int o : {0, 1, 320, 321}) {
        ASSERT_EQ(Screen[640 * y + 2 * x + o], t) << "cell " << x << "," << y << " +" << o;
      }
    }
  }
  // The centre cell (entry 64) reads texel 28, the corner (6551) texel 6515.
  EXPECT_EQ(Screen[100 * 320 + 160], tunnel::state.Tunnel[28]);
  EXPECT_EQ(Screen[0], tunnel::state.Tunnel[6515]);
}

TEST(TunnelHandlerTest, AdvanceCounterAndOffsetWrapping) {
  struct Case {
    void (*handler)();
    uint16_t add_add, iaddf, icount;
    uint16_t want_iaddf, want_icount;
  };
  const Case cases[] = {
      {tunnel::Handler1, 0, 65280, 65535, 256, 0},
      {tunnel::Handler2, 0, 65280, 7, 256, 7},
      {tunnel::Handler3, 514, 65100, 3, 78, 4},
      {tunnel::Handler3, 510, 100, 0, 610, 1},
  };
  for (const Case& c : cases) {
    tunnel::state.AddAdd = c.add_add;
    tunnel::state.IAddF = c.iaddf;
    shared.ICount = c.icount;
    c.handler();
    EXPECT_EQ(tunnel::state.IAddF, c.want_iaddf);
    EXPECT_EQ(shared.ICount, c.want_icount);
  }
}

// --- A whole silent run -------------------------------------------------------------------------

struct Shown {
  uint32_t index;
  int64_t time_ns;
  Pal dac;
  uint16_t iaddf, icount, addadd;  // the handlers' variables at that moment
};

struct TraceEvent {
  uint32_t index;
  std::string event;
};

// What one silent run showed, recorded once for the tests below.
struct TunnelRun {
  std::vector<Shown> shown;       // every refresh during DoTunnel
  std::vector<TraceEvent> timer;  // the timer events of the trace
  Pal end_dac{};
  std::vector<uint8_t> end_vram;
  bool timer_flag = true, machine_timer = true;
  bool memory_released = false;
  uint16_t end_addf = 0;
};

const TunnelRun& tunnelRun() {
  static const TunnelRun run = [] {
    TunnelRun r;
    TunnelMachine m;
    FixtureArchive arc(fixtureEntries());
    shared.Silence = true;
    // What the title picture leaves: a black screen, and a refresh already shown.
    for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
    Retrace();
    Retrace();
    m.vm.host.trace_lines.clear();
    m.vm.host.on_refresh = [&](const machine::Refresh& f) {
      Shown s{f.index, f.time_ns, {}, tunnel::state.IAddF, shared.ICount, tunnel::state.AddAdd};
      std::memcpy(s.dac.data(), f.dac, 768);
      r.shown.push_back(s);
    };
    DoTunnel();
    m.vm.host.on_refresh = nullptr;
    for (const auto& [index, event] : m.vm.host.traceLines("timer"))
      r.timer.push_back({index, event});
    m.vm.machine.getDac(r.end_dac.data());
    const uint8_t* const vram_now = Screen;
    r.end_vram.assign(vram_now, vram_now + kPageBytes);
    r.timer_flag = shared.TimerInstalled;
    r.machine_timer = m.vm.machine.timerInstalled();
    r.memory_released = tunnel::state.Tunnel == nullptr && tunnel::state.Matrix == nullptr;
    r.end_addf = tunnel::state.AddF;
    return r;
  }();
  return run;
}

// The refreshes with index in (from, to].
std::vector<const Shown*> shownBetween(const TunnelRun& r, uint32_t from, uint32_t to) {
  std::vector<const Shown*> out;
  for (const Shown& s : r.shown)
    if (s.index > from && s.index <= to) out.push_back(&s);
  return out;
}

int64_t ticks70(int64_t n) { return n * (1193181 / 70) * 1000000000LL / 1193181; }
int64_t ticks71(int64_t n) { return n * (1193181 / 71) * 1000000000LL / 1193181; }
const int64_t kRefresh = Machine::refreshTime(1);

TEST(TunnelRunTest, TimerPhasesInOrderAndRemovedAtTheEnd) {
  const TunnelRun& r = tunnelRun();
  const std::vector<std::string> want = {"timer set 70", "timer clear",  "timer set 70",
                                         "timer clear",  "timer set 71", "timer clear"};
  ASSERT_EQ(r.timer.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.timer[i].event, want[i]);
  EXPECT_FALSE(r.timer_flag);
  EXPECT_FALSE(r.machine_timer);
  EXPECT_TRUE(r.memory_released);
}

TEST(TunnelRunTest, FadeInRisesFromBlackToTheTunnelPaletteIn63Ticks) {
  const TunnelRun& r = tunnelRun();
  ASSERT_GE(r.timer.size(), 2u);
  const uint32_t set = r.timer[0].index, clear = r.timer[1].index;
  // 63 ticks, ended by the first frame that reads them.
  const int64_t length = Machine::refreshTime(clear) - Machine::refreshTime(set);
  EXPECT_GE(length, ticks70(63));
  EXPECT_LT(length, ticks70(63) + kRefresh);

  const Pal p = tunnelPalette();
  const auto shown = shownBetween(r, set, clear);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_TRUE(shown[0]->dac == p) << "the palette is written before the first frame";
  EXPECT_TRUE(shown[1]->dac == fadeInStep(p, 0));
  int last = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    int step = -1;
    for (int k = last; k < 63 && step < 0; ++k)
      if (shown[i]->dac == fadeInStep(p, k)) step = k;
    ASSERT_GE(step, 0) << "refresh " << shown[i]->index << " shows no later fade-in step";
    last = step;
  }
  EXPECT_GE(last, 58);
}

TEST(TunnelRunTest, SilentCruiseIs351FramesUnderAHeldPalette) {
  const TunnelRun& r = tunnelRun();
  ASSERT_GE(r.timer.size(), 5u);
  const uint32_t start = r.timer[2].index, end = r.timer[4].index;
  EXPECT_EQ(end - start, 351u);  // one frame per refresh
  const auto shown = shownBetween(r, start, end);
  ASSERT_EQ(shown.size(), 351u);
  const Pal p = tunnelPalette();
  int step = -1;
  for (int k = 56; k < 63; ++k)
    if (shown[0]->dac == fadeInStep(p, k)) step = k;
  EXPECT_GE(step, 0) << "the cruise keeps the last fade-in step";
  for (const Shown* s : shown) ASSERT_TRUE(s->dac == shown[0]->dac) << "refresh " << s->index;
}

TEST(TunnelRunTest, BeatsPulseTowardsWhiteSixteenTimesTwo) {
  const TunnelRun& r = tunnelRun();
  ASSERT_GE(r.timer.size(), 6u);
  const uint32_t start = r.timer[4].index, end = r.timer[5].index;
  const auto shown = shownBetween(r, start, end);
  ASSERT_GE(shown.size(), 2u);
  const Pal p = tunnelPalette();
  const Pal cruise = shown[0]->dac;  // the first beat frame's refresh shows the cruise palette
  const auto cruise_shown = shownBetween(r, r.timer[2].index, start);
  ASSERT_FALSE(cruise_shown.empty());
  EXPECT_TRUE(cruise == cruise_shown.back()->dac);
  // Every palette a beat may show: the 16-step table from the cruise palette towards 60, or an
  // entry of the fade-in table left in 16..63.
  std::map<Pal, int> label;  // k for the 16-step table, 100 + k for the fade-in table
  for (int k = 16; k < 64; ++k) label[fadeInStep(p, k)] = 100 + k;
  for (int k = 0; k < 16; ++k) label[brightenStep(cruise, k)] = k;
  ASSERT_EQ(label.size(), 64u);

  EXPECT_EQ(label.at(shown[1]->dac), 0) << "the first beat starts with step 0";
  std::vector<uint32_t> half_starts = {start};  // refreshes at which ICount was reset
  int last_step = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    const auto it = label.find(shown[i]->dac);
    ASSERT_NE(it, label.end()) << "refresh " << shown[i]->index << " shows an unknown palette";
    const int l = it->second;
    if (l >= 100) {
      EXPECT_GE(l - 100, 32) << "refresh " << shown[i]->index;
      EXPECT_LE(l - 100, 34) << "refresh " << shown[i]->index;
      EXPECT_GE(last_step, 13) << "the half before brightened to step 13 or 14";
      // The counter was reset right after the frame two refreshes before this one.
      half_starts.push_back(shown[i]->index - 2);
      // Then the 16-step table again, from the count read in that first frame: drawing takes
      // no time here, so a whole refresh period, one or two 71 Hz ticks, lies behind it.
      ASSERT_LT(i + 1, shown.size());
      const auto next = label.find(shown[i + 1]->dac);
      ASSERT_NE(next, label.end());
      EXPECT_GE(next->second, 1);
      EXPECT_LE(next->second, 2);
      last_step = 0;
    } else {
      EXPECT_GE(l, last_step) << "refresh " << shown[i]->index;
      EXPECT_LE(l, 14) << "the count that reaches 15 ends the steps before it is shown";
      last_step = l;
    }
  }
  half_starts.push_back(end);
  ASSERT_EQ(half_starts.size(), 33u) << "16 pairs of halves";
  // Each half lasts 32 ticks at 71 Hz, counted from a reset between two ticks.
  for (size_t h = 1; h < half_starts.size(); ++h) {
    const int64_t length =
        Machine::refreshTime(half_starts[h]) - Machine::refreshTime(half_starts[h - 1]);
    EXPECT_GT(length, ticks71(31)) << "half " << h;
    EXPECT_LT(length, ticks71(32) + kRefresh) << "half " << h;
  }
}

TEST(TunnelRunTest, EachPhaseMovesTheWallAtItsRate) {
  const TunnelRun& r = tunnelRun();
  ASSERT_GE(r.timer.size(), 6u);
  // Fade-in: 512 a counted tick.
  const auto in = shownBetween(r, r.timer[0].index, r.timer[1].index);
  for (size_t i = 1; i < in.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(in[i]->iaddf - in[i - 1]->iaddf),
              static_cast<uint16_t>(512 * (in[i]->icount - in[i - 1]->icount)))
        << "refresh " << in[i]->index;
  }
  // Cruise: 512 a tick, and the ticks are not counted; one tick at most per refresh at 70 Hz.
  const auto cruise = shownBetween(r, r.timer[2].index, r.timer[4].index);
  for (size_t i = 1; i < cruise.size(); ++i) {
    const uint16_t d = static_cast<uint16_t>(cruise[i]->iaddf - cruise[i - 1]->iaddf);
    ASSERT_TRUE(d == 0 || d == 512) << "refresh " << cruise[i]->index;
    ASSERT_EQ(cruise[i]->icount, 0);
  }
  // Beats: 514 (right) in the first half of each pair, 510 (left) in the second.
  const auto beats = shownBetween(r, r.timer[4].index, r.timer[5].index);
  int halves = 1;
  for (size_t i = 1; i < beats.size(); ++i) {
    const Shown& a = *beats[i - 1];
    const Shown& b = *beats[i];
    if (b.addadd != a.addadd) {
      ++halves;
      continue;
    }
    ASSERT_EQ(b.addadd, halves % 2 == 1 ? 514 : 510) << "refresh " << b.index;
    ASSERT_EQ(static_cast<uint16_t>(b.iaddf - a.iaddf),
              static_cast<uint16_t>(b.addadd * (b.icount - a.icount)))
        << "refresh " << b.index;
  }
  EXPECT_EQ(halves, 32);
}

TEST(TunnelRunTest, EndsWhiteOverTheLastFrame) {
  const TunnelRun& r = tunnelRun();
  EXPECT_TRUE(std::all_of(r.end_dac.begin(), r.end_dac.end(), [](uint8_t c) { return c == 63; }));
  // The last frame stays in video memory: the halved texture at the last offset.
  struct Cell {
    int x, y;
    uint16_t entry;
  };
  for (const Cell& c : {Cell{80, 50, 64}, Cell{0, 0, 6551}, Cell{159, 0, 6377}}) {
    const int a = (c.entry + r.end_addf) % 65536;
    const uint8_t want = a == 65535 ? 0 : static_cast<uint8_t>(plasmaByte(a) >> 1);
    for (int o : {0, 1, 320, 321}) {
      EXPECT_EQ(r.end_vram[640 * c.y + 2 * c.x + o], want) << c.x << "," << c.y;
    }
  }
}

}  // namespace
}  // namespace sf
