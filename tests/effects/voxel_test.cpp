// The voxel landscape: its tables and tick handler, the map load, the landscape drawer (worked
// examples, wrapping, the rows it may paint whatever the heights) and one whole run from the
// white screen the torus leaves to black.
#include "effects/voxel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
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
#include "render/row_bands.h"
#include "support/expect_error.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;
using Page = std::vector<uint8_t>;
using machine::Machine;
using voxel::kMapBytes;

constexpr uint8_t kUntouched = 7;  // page bytes no colour map below uses

// Hills of a few cells' width with every height 0..255, and a last cell that is not 0 so a
// read of it would show.
uint8_t heightByte(int a) {
  if (a == 65535) return 201;
  const int u = a & 255, v = a >> 8;
  return static_cast<uint8_t>((u * 5 + v * 3 + ((u * v) >> 5)) & 255);
}
// Ground colours 129..192, a different pattern from the heights.
uint8_t colourByte(int a) {
  if (a == 65535) return 190;
  return static_cast<uint8_t>(129 + ((a * 7 + (a >> 8) * 13) & 63));
}

std::vector<uint8_t> mapData(uint8_t (*byte)(int), int size) {
  std::vector<uint8_t> d(static_cast<size_t>(size));
  for (int a = 0; a < size; ++a) d[static_cast<size_t>(a)] = byte(a);
  return d;
}

using testing::FixtureArchive;

// Another entry first, so that no map starts at offset 0.
std::vector<ArchiveEntryData> fixtureEntries() {
  return {{"intro.pal", std::vector<uint8_t>(768, 7), 0, ""},
          {"plasma.bin", mapData(heightByte, kMapBytes), 0, "heights"},
          {"shadow.bin", mapData(colourByte, kMapBytes), 0, "colours"}};
}

// A machine in mode 13h with the shared variables at their start values and the tables made.
struct VoxelMachine {
  testing::VirtualMachine vm;
  VoxelMachine() {
    ResetShared();
    SetMode();
    voxel::PreCalc();
    voxel::MakeSinusV();
  }
};

// Fills both maps from functions of the cell address.
void fillMaps(const std::function<uint8_t(int)>& height,
              const std::function<uint8_t(int)>& colour) {
  for (int a = 0; a < kMapBytes; ++a) {
    voxel::state.Landscape[a] = height(a);
    voxel::state.ColorMap[a] = colour(a);
  }
}

// The work page after one AsmVoxel over a page of kUntouched.
Page drawn(int16_t x, int16_t y, uint8_t angle) {
  std::memset(shared.Screen2, kUntouched, kPageBytes);
  AsmVoxel(x, y, angle);
  return Page(shared.Screen2, shared.Screen2 + kPageBytes);
}

// --- Tables and handler -------------------------------------------------------------------------

TEST(VoxelTablesTest, ProjectionAndSineEntries) {
  voxel::PreCalc();
  voxel::MakeSinusV();
  const int ybase[][2] = {{1, 4900}, {2, 2500}, {7, 785}, {48, 200}, {49, 197}, {50, 196}};
  for (const auto& [k, want] : ybase) EXPECT_EQ(voxel::state.Ybase[k], want) << "k " << k;
  const int scale[][2] = {{1, 3840}, {7, 548}, {49, 78}, {50, 76}};
  for (const auto& [k, want] : scale) EXPECT_EQ(voxel::state.Scale[k], want) << "k " << k;
  // The angles the row ends read at angle 0, and the extremes.
  const int sine[][2] = {{0, 0},   {28, 81},  {35, 96},    {36, 98},   {64, 127},
                         {92, 97}, {100, 80}, {192, -127}, {220, -96}, {228, -78}};
  for (const auto& [i, want] : sine) EXPECT_EQ(voxel::state.SinusV[i], want) << "i " << i;
  EXPECT_EQ(*std::min_element(voxel::state.SinusV.begin(), voxel::state.SinusV.end()), -127);
  EXPECT_EQ(*std::max_element(voxel::state.SinusV.begin(), voxel::state.SinusV.end()), 127);
}

TEST(VoxelHandlerTest, AdvancesCounterPositionAndAngleWrapping) {
  struct Case {
    uint16_t icount;
    int16_t ily;
    uint8_t a;
    uint16_t want_icount;
    int16_t want_ily;
    uint8_t want_a;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 1, 1},
      {65535, 32767, 255, 0, -32768, 0},
      {899, -5, 127, 900, -4, 128},
  };
  for (const Case& c : cases) {
    shared.ICount = c.icount;
    voxel::state.ILY = c.ily;
    voxel::state.A = c.a;
    voxel::Handler1();
    EXPECT_EQ(shared.ICount, c.want_icount);
    EXPECT_EQ(voxel::state.ILY, c.want_ily);
    EXPECT_EQ(voxel::state.A, c.want_a);
  }
}

// --- Loading -------------------------------------------------------------------------------------

TEST(VoxelLoadTest, ReadsBothMapsLeavingTheLastCellZero) {
  VoxelMachine m;
  FixtureArchive arc(fixtureEntries());
  voxel::VoxelMemory memory;
  voxel::LoadMaps();
  for (int a = 0; a < 65535; ++a) {
    ASSERT_EQ(voxel::state.Landscape[a], heightByte(a)) << "cell " << a;
    ASSERT_EQ(voxel::state.ColorMap[a], colourByte(a)) << "cell " << a;
  }
  EXPECT_EQ(voxel::state.Landscape[65535], 0);  // never read
  EXPECT_EQ(voxel::state.ColorMap[65535], 0);
}

TEST(VoxelLoadTest, ShortShadowReadAndMissingEntriesAreErrorsAShortPlasmaReadIsNot) {
  const std::vector<uint8_t> full = mapData(heightByte, kMapBytes);
  const std::vector<uint8_t> colours = mapData(colourByte, kMapBytes);
  struct Case {
    const char* what;
    std::vector<ArchiveEntryData> entries;
    int code;           // 0: loads
    const char* names;  // the entry the message names
  };
  // A map as the last entry, 1000 bytes: its block read runs into the directory and past the
  // end of the file.
  const std::vector<Case> cases = {
      {"no plasma.bin", {{"shadow.bin", colours, 0, ""}}, kFileNotFound, "plasma.bin"},
      {"no shadow.bin", {{"plasma.bin", full, 0, ""}}, kFileNotFound, "shadow.bin"},
      {"short shadow.bin read",
       {{"plasma.bin", full, 0, ""}, {"shadow.bin", std::vector<uint8_t>(1000, 140), 0, ""}},
       kReadPastEnd,
       "shadow.bin"},
      {"short plasma.bin read",
       {{"shadow.bin", colours, 0, ""}, {"plasma.bin", std::vector<uint8_t>(1000, 99), 0, ""}},
       0,
       ""},
  };
  VoxelMachine m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureArchive arc(c.entries);
    voxel::VoxelMemory memory;
    if (c.code == 0) {
      ASSERT_NO_THROW(voxel::LoadMaps());
      // The entry, then the directory that follows it, then zeros past the end of the file.
      EXPECT_EQ(voxel::state.Landscape[0], 99);
      EXPECT_EQ(voxel::state.Landscape[999], 99);
      EXPECT_EQ(voxel::state.Landscape[30000], 0);
      EXPECT_EQ(voxel::state.ColorMap[1234], colourByte(1234));
      continue;
    }
    testing::ExpectRunTimeError([&] { voxel::LoadMaps(); }, c.code, c.names);
  }
  machine::dataFileOverride() = "/nonexistent/starfold.dat";
  assignarc("starfold.dat");
  voxel::VoxelMemory memory;
  testing::ExpectRunTimeError([&] { voxel::LoadMaps(); }, kFileNotFound);
  machine::dataFileOverride().clear();
}

// --- The landscape ------------------------------------------------------------------------------

// A flat map of height 0: the sample of row 50 ends at row 196, row 49's paints row 196 and
// projects to 197, row 48's projects below the screen (200), is clamped to 199 and fills
// 197..198; the nearer rows paint nothing. With the colour taken from one map coordinate the
// painted colours show which cells were sampled.
TEST(AsmVoxelTest, FlatMapPaintsRows196To198FromTheSampledCells) {
  struct Case {
    int16_t x, y;
    uint8_t angle;
    bool colour_is_x;                   // colour = the cell's x (high byte), else its y (low byte)
    std::array<int, 4> row196, row198;  // at columns 0, 159, 160, 319
  };
  const Case cases[] = {
      // Looking along +y. x runs -59 .. 58 across the screen: -1 at column 159 wraps to 255.
      {0, 0, 0, true, {197, 255, 0, 58}, {198, 255, 0, 58}},
      // P0 reads the sine at angle + 35: its far end lies at y 72 like P1's, so every column
      // samples the same y.
      {0, 0, 0, false, {71, 71, 71, 71}, {70, 70, 70, 70}},
      {128, 0, 64, true, {200, 200, 200, 200}, {199, 199, 199, 199}},
      {128, 0, 64, false, {60, 0, 255, 195}, {59, 0, 255, 196}},
      {128, 1000, 200, true, {44, 56, 56, 69}, {45, 57, 57, 70}},
      {128, 1000, 200, false, {187, 245, 245, 47}, {187, 244, 245, 46}},
  };
  VoxelMachine m;
  voxel::VoxelMemory memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " angle " +
                 std::to_string(c.angle) + (c.colour_is_x ? " x" : " y"));
    fillMaps([](int) { return uint8_t{0}; },
             [&](int a) { return static_cast<uint8_t>(c.colour_is_x ? a >> 8 : a & 255); });
    const Page p = drawn(c.x, c.y, c.angle);
    const int columns[] = {0, 159, 160, 319};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p[196 * 320 + columns[i]], c.row196[i]) << "column " << columns[i];
      EXPECT_EQ(p[198 * 320 + columns[i]], c.row198[i]) << "column " << columns[i];
    }
    for (int s = 0; s < 320; ++s) {
      ASSERT_EQ(p[197 * 320 + s], p[198 * 320 + s]) << "one sample fills 197..198";
      for (int row = 0; row < 196; ++row) ASSERT_EQ(p[row * 320 + s], kUntouched) << row;
      ASSERT_EQ(p[199 * 320 + s], kUntouched) << "row 199 is never painted";
    }
  }
}

TEST(AsmVoxelTest, MapCoordinatesWrapBothWays) {
  VoxelMachine m;
  voxel::VoxelMemory memory;
  fillMaps(heightByte, colourByte);
  struct Case {
    int16_t x, y;
    uint8_t angle;
  };
  // Each group: one view, then the same view from whole map turns away, below 0 and past 255.
  const std::vector<std::vector<Case>> groups = {
      {{100, 50, 17}, {-156, 306, 17}, {356, -206, 17}, {100 - 25600, 50 + 25600, 17}},
      {{3, 250, 140}, {259, -6, 140}, {-253, 506, 140}},
  };
  for (const auto& g : groups) {
    const Page first = drawn(g[0].x, g[0].y, g[0].angle);
    for (size_t i = 1; i < g.size(); ++i) {
      EXPECT_TRUE(drawn(g[i].x, g[i].y, g[i].angle) == first) << g[i].x << "," << g[i].y;
    }
  }
}

// Every column: untouched down to its highest projected point, then painted in map colours
// down to row 198; row 199 untouched. Plateaus give their exact top row; rough maps, the
// extremes of the 16-bit position and every angle must stay inside rows 120..198.
// The drawer as it is described, sample by sample: 32-bit points stepped by repeated sums,
// the projection in 32 bits, and the column painted at once. Over rough maps whose columns
// rise and fall (so that nearer samples repaint what farther ones painted), at positions and
// angles where the points cross the map's edges.
TEST(AsmVoxelTest, EqualsTheSampleBySampleDrawer) {
  VoxelMachine m;
  voxel::VoxelMemory memory;
  const auto reference = [](int16_t x, int16_t y, uint8_t angle, uint8_t* page) {
    const auto& st = voxel::state;
    const auto end = [&](int16_t mul, int n, uint8_t i, uint8_t j) {
      const auto dx = static_cast<int16_t>(static_cast<int16_t>(mul * st.SinusV[i]) >> n);
      const auto dy = static_cast<int16_t>(static_cast<int16_t>(mul * st.SinusV[j]) >> n);
      return std::array<int32_t, 2>{static_cast<int16_t>(x + dx) * 256,
                                    static_cast<int16_t>(y + dy) * 256};
    };
    auto L = end(12, 4, static_cast<uint8_t>(angle - 28), static_cast<uint8_t>(angle + 35));
    auto R = end(12, 4, static_cast<uint8_t>(angle + 28), static_cast<uint8_t>(angle + 92));
    const auto F0 = end(10, 5, static_cast<uint8_t>(angle - 36), static_cast<uint8_t>(angle + 28));
    const auto F1 = end(10, 5, static_cast<uint8_t>(angle + 36), static_cast<uint8_t>(angle + 100));
    const int32_t dL[2] = {(F0[0] - L[0]) / 50, (F0[1] - L[1]) / 50};
    const int32_t dR[2] = {(F1[0] - R[0]) / 50, (F1[1] - R[1]) / 50};
    std::array<uint8_t, 320> column;
    column.fill(200);
    for (int k = 50; k >= 1; --k) {
      const int32_t d[2] = {(R[0] - L[0]) / 320, (R[1] - L[1]) / 320};
      int32_t p[2] = {L[0], L[1]};
      for (int s = 0; s < 320; ++s, p[0] += d[0], p[1] += d[1]) {
        const int cell = ((p[0] >> 8) & 255) * 256 + ((p[1] >> 8) & 255);
        const int32_t yNew = std::min(st.Ybase[k] - (st.Landscape[cell] * st.Scale[k]) / 256, 199);
        for (int32_t row = column[s]; row < yNew; ++row) page[row * 320 + s] = st.ColorMap[cell];
        column[s] = static_cast<uint8_t>(yNew);
      }
      L[0] += dL[0], L[1] += dL[1], R[0] += dR[0], R[1] += dR[1];
    }
  };
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  fillMaps([&](int) { return static_cast<uint8_t>(next()); },
           [&](int) { return static_cast<uint8_t>(next()); });
  struct View {
    int16_t x, y;
    uint8_t angle;
  };
  const View views[] = {{128, 0, 0}, {128, 40, 77}, {-32768, 32767, 200}, {2, -5, 160}};
  for (const View& v : views) {
    Page expected(kPageBytes, kUntouched);
    reference(v.x, v.y, v.angle, expected.data());
    ASSERT_EQ(drawn(v.x, v.y, v.angle), expected) << v.x << "," << v.y << " angle " << int(v.angle);
  }
}

// The columns drawn on two threads, their meeting point moving from frame to frame, give the
// page one thread gives, on a page that begins at a cache line and on one that does not.
TEST(AsmVoxelTest, TwoThreadsPaintWhatOneThreadPaints) {
  VoxelMachine m;
  voxel::VoxelMemory memory;
  uint32_t seed = 777;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  fillMaps([&](int a) { return static_cast<uint8_t>(((a & 255) * 3 + (a >> 8) + next() % 64)); },
           [&](int) { return static_cast<uint8_t>(next()); });
  for (int offset : {0, kPageSpare}) {
    shared.Screen2 = shared.work_page.get() + offset;
    for (int n = 0; n < 300; ++n) {
      const auto x = static_cast<int16_t>(128 + 7 * n), y = static_cast<int16_t>(-3 * n);
      const auto angle = static_cast<uint8_t>(n * 5);
      const Page two = drawn(x, y, angle);
      Page one;
      {
        const bands::OnThisThread alone;
        one = drawn(x, y, angle);
      }
      ASSERT_EQ(two, one) << "frame " << n << " page offset " << offset;
    }
  }
  shared.Screen2 = shared.work_page.get();
}

TEST(AsmVoxelTest, PaintsOneRunPerColumnBetweenRows120And198WhateverTheHeights) {
  VoxelMachine m;
  voxel::VoxelMemory memory;
  auto colours = [](int a) { return static_cast<uint8_t>(129 + (a * 11 + (a >> 8)) % 64); };

  // Returns the highest painted row of every column, checking the run below it.
  auto runsOf = [&](const Page& p) {
    std::vector<int> tops(320);
    for (int s = 0; s < 320; ++s) {
      int top = 0;
      while (top < 200 && p[top * 320 + s] == kUntouched) ++top;
      tops[s] = top;
      for (int row = top; row < 199; ++row) {
        const uint8_t c = p[row * 320 + s];
        if (c < 129 || c > 192) {
          ADD_FAILURE() << "column " << s << " row " << row << " holds " << int(c);
          return tops;
        }
      }
      EXPECT_EQ(p[199 * 320 + s], kUntouched) << "column " << s;
    }
    return tops;
  };

  // Plateaus: the top row is the highest projection, that of row 49 for height 255.
  const int plateaus[][2] = {{0, 196}, {100, 167}, {255, 120}};
  for (const auto& [h, top] : plateaus) {
    SCOPED_TRACE("plateau " + std::to_string(h));
    fillMaps([h = h](int) { return static_cast<uint8_t>(h); }, colours);
    const std::vector<int> tops = runsOf(drawn(128, 40, 77));
    for (int s = 0; s < 320; ++s) ASSERT_EQ(tops[s], top) << "column " << s;
  }

  struct Map {
    const char* what;
    std::function<uint8_t(int)> height;
  };
  const Map maps[] = {
      {"hills", heightByte},
      {"checkerboard of 0 and 255",
       [](int a) { return static_cast<uint8_t>(((a ^ (a >> 8)) & 1) * 255); }},
      {"noise", [](int a) { return static_cast<uint8_t>((a * 2654435761u) >> 24); }},
  };
  const int16_t positions[][2] = {{128, 0}, {32767, 32767}, {-32768, -32768}, {32767, -32768}};
  for (const Map& map : maps) {
    fillMaps(map.height, colours);
    for (const auto& [x, y] : positions) {
      for (int angle = 0; angle < 256; angle += 3) {
        SCOPED_TRACE(std::string(map.what) + " at " + std::to_string(x) + "," + std::to_string(y) +
                     " angle " + std::to_string(angle));
        const std::vector<int> tops = runsOf(drawn(x, y, static_cast<uint8_t>(angle)));
        for (int s = 0; s < 320; ++s) {
          ASSERT_GE(tops[s], 120) << "column " << s;
          ASSERT_LE(tops[s], 196) << "column " << s;
        }
      }
    }
  }
}

// --- A whole run ---------------------------------------------------------------------------------

// The torus's palette as the test leaves it: no entry white, the ramp entries something else.
Pal torusPalette() {
  Pal p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 3) % 60);
  return p;
}

// The scene palette: the torus's with the blue ramp at 129..192.
Pal scenePalette() {
  Pal p = torusPalette();
  for (int i = 0; i < 64; ++i) {
    p[3 * (129 + i)] = static_cast<uint8_t>(i / 3);
    p[3 * (129 + i) + 1] = static_cast<uint8_t>(i / 2);
    p[3 * (129 + i) + 2] = static_cast<uint8_t>(i);
  }
  return p;
}

// Step k (0..63) of the 64-step fade from `from` to `to`, 8.8 with truncating increments.
Pal fadeStep(const Pal& from, const Pal& to, int k) {
  Pal out{};
  for (int i = 0; i < 768; ++i) {
    const int inc = (to[i] * 256 - from[i] * 256) / 64;
    out[i] = static_cast<uint8_t>((from[i] * 256 + (k + 1) * inc) >> 8);
  }
  return out;
}

Pal white() {
  Pal p;
  p.fill(63);
  return p;
}

// The background of our own: stripes and a gradient.
Page background() {
  Page bg(kPageBytes);
  for (int o = 0; o < kPageBytes; ++o)
    bg[o] = static_cast<uint8_t>((o / 320) + (o % 320) / 40 * 16);
  return bg;
}

struct Shown {
  uint32_t index;
  int64_t time_ns;
  Pal dac;
  int16_t ily;
  uint8_t a;
};

struct VoxelRun {
  std::vector<Shown> shown;                             // every refresh during DoVoxel
  std::vector<std::pair<uint32_t, std::string>> timer;  // timer events of the trace
  std::vector<std::pair<int16_t, Page>> frames;         // sampled pictures with ILY then
  Pal end_dac{};
  bool timer_flag = true, machine_timer = true;
  bool released = false;
};

const VoxelRun& voxelRun() {
  static const VoxelRun run = [] {
    VoxelRun r;
    VoxelMachine m;
    FixtureArchive arc(fixtureEntries());
    Retrace();  // the machine has shown a picture before
    // What the torus leaves: its background in BackGr and on the screen, its palette in TPal,
    // the DAC white.
    Page bg = background();
    shared.BackGr = bg.data();
    MoveScreen(Screen, shared.BackGr);
    const Pal tp = torusPalette();
    std::memcpy(shared.TPal, tp.data(), 768);
    for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
    m.vm.host.trace_lines.clear();
    m.vm.host.on_refresh = [&](const machine::Refresh& f) {
      Shown s{f.index, f.time_ns, {}, voxel::state.ILY, voxel::state.A};
      std::memcpy(s.dac.data(), f.dac, 768);
      r.shown.push_back(s);
      if (r.shown.size() <= 3 || f.index % 61 == 0)
        r.frames.emplace_back(voxel::state.ILY, Page(f.vram, f.vram + kPageBytes));
    };
    DoVoxel();
    m.vm.host.on_refresh = nullptr;
    r.timer = m.vm.host.traceLines("timer");
    m.vm.machine.getDac(r.end_dac.data());
    r.timer_flag = shared.TimerInstalled;
    r.machine_timer = m.vm.machine.timerInstalled();
    r.released = shared.BackGr == nullptr && voxel::state.Landscape == nullptr &&
                 voxel::state.ColorMap == nullptr;
    return r;
  }();
  return run;
}

int64_t ticks70(int64_t n) { return n * (1193181 / 70) * 1000000000LL / 1193181; }
const int64_t kRefresh = Machine::refreshTime(1);

// The index in `shown` of the first refresh of the main phase's held palette, and the count
// of refreshes it is held for.
std::pair<size_t, size_t> heldPalette(const VoxelRun& r) {
  size_t best = 0, len = 0;
  for (size_t i = 0; i < r.shown.size();) {
    size_t j = i;
    while (j < r.shown.size() && r.shown[j].dac == r.shown[i].dac) ++j;
    if (j - i > len) best = i, len = j - i;
    i = j;
  }
  return {best, len};
}

TEST(VoxelRunTest, OneTimerForTheWholeRunThenEverythingGivenBack) {
  const VoxelRun& r = voxelRun();
  ASSERT_EQ(r.timer.size(), 2u);
  EXPECT_EQ(r.timer[0].second, "timer set 70");
  EXPECT_EQ(r.timer[1].second, "timer clear");
  // 62 + 900 + 62 ticks, each phase ended by the first frame that reads its count.
  const int64_t length =
      Machine::refreshTime(r.timer[1].first) - Machine::refreshTime(r.timer[0].first);
  EXPECT_GE(length, ticks70(62 + 900 + 62));
  EXPECT_LE(length, ticks70(62 + 900 + 62) + 3 * kRefresh);
  EXPECT_FALSE(r.timer_flag);
  EXPECT_FALSE(r.machine_timer);
  EXPECT_TRUE(r.released) << "BackGr and both maps are given back";
}

TEST(VoxelRunTest, FadesInFromWhiteToTheTorusPaletteWithTheBlueRamp) {
  const VoxelRun& r = voxelRun();
  const auto [held, held_len] = heldPalette(r);
  ASSERT_GT(held, 1u);
  EXPECT_TRUE(r.shown[0].dac == white()) << "the fade-in starts on the white screen";
  const Pal target = scenePalette();
  int last = -1;
  for (size_t i = 1; i <= held; ++i) {
    int step = -1;
    for (int k = std::max(last, 0); k < 62 && step < 0; ++k)
      if (r.shown[i].dac == fadeStep(white(), target, k)) step = k;
    ASSERT_GE(step, 0) << "refresh " << r.shown[i].index << " shows no later fade-in step";
    last = step;
  }
  // The main phase holds the last step the fade-in showed, just short of the target.
  EXPECT_GE(last, 59);
  EXPECT_LE(last, 61);
  // 62 ticks of fade-in.
  const int64_t fade_in = r.shown[held].time_ns - Machine::refreshTime(r.timer[0].first);
  EXPECT_GE(fade_in, ticks70(62) - kRefresh);
  EXPECT_LE(fade_in, ticks70(62) + 2 * kRefresh);
  // 900 ticks held.
  EXPECT_GE(static_cast<int64_t>(held_len) * kRefresh, ticks70(900) - 2 * kRefresh);
  EXPECT_LE(static_cast<int64_t>(held_len) * kRefresh, ticks70(900) + 2 * kRefresh);
}

TEST(VoxelRunTest, FadesOutToBlackIn62Ticks) {
  const VoxelRun& r = voxelRun();
  const auto [held, held_len] = heldPalette(r);
  const Pal main = r.shown[held].dac;
  const Pal black{};
  int last = -1;
  for (size_t i = held + held_len; i < r.shown.size(); ++i) {
    int step = -1;
    for (int k = std::max(last, 0); k < 64 && step < 0; ++k)
      if (r.shown[i].dac == fadeStep(main, black, k)) step = k;
    ASSERT_GE(step, 0) << "refresh " << r.shown[i].index << " shows no later fade-out step";
    last = step;
  }
  // The step of tick 62, black, is written after the last frame; the stage ends with it.
  EXPECT_GE(last, 59);
  EXPECT_LE(last, 61);
  EXPECT_TRUE(r.end_dac == black);
  const int64_t fade_out =
      Machine::refreshTime(r.timer[1].first) - r.shown[held + held_len - 1].time_ns;
  EXPECT_GE(fade_out, ticks70(62) - kRefresh);
  EXPECT_LE(fade_out, ticks70(62) + 2 * kRefresh);
}

// Each picture is the landscape at (128, n) with angle n mod 256 over the background, n the
// ticks counted up to shortly before it; the first frame is drawn at n = 0.
TEST(VoxelRunTest, EveryFrameIsTheLandscapeAtTheTickCountOverTheBackground) {
  const VoxelRun& r = voxelRun();
  VoxelMachine m;
  voxel::VoxelMemory memory;
  fillMaps([](int a) { return a == 65535 ? uint8_t{0} : heightByte(a); },
           [](int a) { return a == 65535 ? uint8_t{0} : colourByte(a); });
  const Page bg = background();
  ASSERT_GE(r.frames.size(), 10u);
  EXPECT_TRUE(r.frames[0].second == bg) << "the torus's picture before the first frame";
  bool first_found = false;
  for (size_t f = 1; f < r.frames.size(); ++f) {
    const auto& [ily, picture] = r.frames[f];
    int found = -1;
    for (int n = ily; n >= ily - 3 && n >= 0 && found < 0; --n) {
      std::memcpy(shared.Screen2, bg.data(), kPageBytes);
      AsmVoxel(128, static_cast<int16_t>(n), static_cast<uint8_t>(n));
      if (std::equal(picture.begin(), picture.end(), shared.Screen2)) found = n;
    }
    ASSERT_GE(found, 0) << "sampled picture " << f << " (ILY " << ily << ")";
    if (!first_found) {
      EXPECT_EQ(found, 0) << "the first frame";
      first_found = true;
    }
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 120 * 320, bg.begin()))
        << "the sky is the background";
  }
}

}  // namespace
}  // namespace sf
