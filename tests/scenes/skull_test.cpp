// The skull scene: the sine table, the tick handlers, the placement of each phase, the texture
// fixed at set-up from the angles the drop scene hands over, one whole silent run on a small
// object (phase lengths and ends, the fades, what the scene leaves), and missing entries.
#include "scenes/skull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/palette.h"
#include "display/pcx_writer.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/object.h"
#include "scenes/drop.h"
#include "support/expect_error.h"
#include "support/fixture_archive.h"
#include "support/timer_ticks.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;
using Bytes = std::vector<uint8_t>;

// --- Fixture data -------------------------------------------------------------------------------

using testing::append16;

// A "skull": a box of 8 corners and 12 faces, each wound to face the viewer when its outside
// does, with its face normals.
Bytes Box() {
  const int c[8][3] = {{-50, -60, -40}, {50, -60, -40}, {50, 60, -40}, {-50, 60, -40},
                       {-50, -60, 40},  {50, -60, 40},  {50, 60, 40},  {-50, 60, 40}};
  // Outward (b - a) x (c - a) for x right, y down, z away from the viewer.
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
  const int n[12][3] = {{0, 0, -100}, {0, 0, -100}, {0, 0, 100}, {0, 0, 100},
                        {0, -100, 0}, {0, -100, 0}, {0, 100, 0}, {0, 100, 0},
                        {-100, 0, 0}, {-100, 0, 0}, {100, 0, 0}, {100, 0, 0}};
  Bytes out;
  append16(out, 7);
  append16(out, 8);
  for (const auto& p : c)
    for (int k : p) append16(out, k);
  append16(out, 12);
  out.push_back(3);
  for (const auto& t : f)
    for (int k : t) append16(out, k);
  for (const auto& t : n)
    for (int k : t) append16(out, k);
  return out;
}

Bytes LightPixels() {
  Bytes p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      p[static_cast<size_t>(y * 320 + x)] =
          static_cast<uint8_t>(63 - std::min(63, std::abs(x - 160) / 3));
  return p;
}

Bytes BackgroundPixels() {
  Bytes p(64000);
  for (int i = 0; i < 64000; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 11 + i / 320 * 3) & 0xFF);
  return p;
}

Pal BackgroundPalette8() {
  Pal p{};
  for (int i = 0; i < 768; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 53 + 9) & 0xFF);
  return p;
}

std::vector<ArchiveEntryData> FixtureEntries() {
  const Bytes light = LightPixels(), bg = BackgroundPixels();
  Pal grey{};
  for (int i = 0; i < 768; ++i) grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
  const Pal bgpal = BackgroundPalette8();
  Bytes it(kITBytes);
  for (int i = 0; i < kITBytes; ++i)
    it[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 256) ^ (i / 256));
  return {{"skul-jaw.vo", Box(), 0, ""},
          {"screen03.pcx", EncodePcx(light.data(), 320, 200, grey.data()), 0, ""},
          {"vesperal.it", it, 0, ""},
          {"vesperal.pcx", EncodePcx(bg.data(), 320, 200, bgpal.data()), 0, ""}};
}

using testing::FixtureArchive;

struct SceneMachine {
  testing::VirtualMachine vm;
  SceneMachine() {
    ResetShared();
    SetMode();
  }
  ~SceneMachine() { objframe::ReleaseBuffers(); }
};

// --- Tables, handlers, placements ---------------------------------------------------------------

TEST(SkullTableTest, SinusHoldsRounded128TimesTheSineOfEachStep) {
  ResetShared();
  skull::FillSinus();
  const std::pair<int, int> examples[] = {{0, 0},      {32, 91},    {64, 128}, {128, -2},
                                          {192, -128}, {200, -125}, {255, 0}};
  for (auto [i, v] : examples) EXPECT_EQ(shared.Sinus[static_cast<size_t>(i)], v) << i;
}

TEST(SkullHandlerTest, OneTickOfEachPhase) {
  struct State {
    uint8_t a, b, g;
    int16_t cx;
    uint16_t count;
    bool operator==(const State&) const = default;
  };
  auto current = [] {
    return State{skull::state.IAlpha, skull::state.IBeta, skull::state.IGamma, skull::state.ICX,
                 shared.ICount};
  };
  auto set = [](const State& s) {
    skull::state.IAlpha = s.a, skull::state.IBeta = s.b, skull::state.IGamma = s.g,
    skull::state.ICX = s.cx, shared.ICount = s.count;
  };
  struct Case {
    const char* what;
    void (*handler)();
    State before, after;
  };
  const Case cases[] = {
      {"entrance", skull::Handler1, {192, 0, 128, -260, 9}, {193, 1, 126, -259, 9}},
      {"entrance, angles wrap", skull::Handler1, {255, 255, 1, -1, 0}, {0, 0, 255, 0, 0}},
      {"swing", skull::Handler2, {10, 20, 30, 5, 1279}, {11, 21, 28, 5, 1280}},
      {"exit", skull::Handler3, {0, 0, 0, 30, 60}, {1, 1, 254, 33, 61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.before);
    c.handler();
    EXPECT_TRUE(current() == c.after);
  }
}

TEST(SkullViewTest, SwingAndExitOffsets) {
  ResetShared();
  skull::FillSinus();
  struct Case {
    uint16_t W;
    int32_t ox, oy, dz;
  };
  const Case swing[] = {
      {0, 0, 0, 0},          {64, 91, 64, -8},
      {192, 90, -64, -8},    {200, 80, -63, -204},  // -125 halved rounds down
      {1280, -2, 0, 0},                             // where the swing ends
      {333, -104, 60, -312},                        // 666 mod 256 = 154, 166, 77
  };
  for (const Case& c : swing) {
    SCOPED_TRACE(c.W);
    const objframe::FrameView v = skull::SwingView(c.W);
    EXPECT_EQ(v.ox, c.ox);
    EXPECT_EQ(v.oy, c.oy);
    EXPECT_EQ(v.dz, c.dz);
    EXPECT_FALSE(v.texture_from_normals);
  }
  const objframe::FrameView exit = skull::ExitView(30, 0, 64);
  EXPECT_EQ(exit.ox, 121);
  EXPECT_EQ(exit.oy, 64);
  EXPECT_EQ(exit.dz, -8);
  // Formed in 32 bits: the frame stores the low 16 bits of the sums.
  EXPECT_EQ(skull::ExitView(32767, 0, 64).ox, 32858);
  const objframe::FrameView entrance = skull::EntranceView(-260, 0);
  EXPECT_EQ(entrance.ox, -260);
  EXPECT_EQ(entrance.dz, 0);
}

// --- Texture placement --------------------------------------------------------------------------

TEST(SkullTextureTest, PlacedOnceFromTheAnglesAsTheyStand) {
  SceneMachine m;
  FixtureArchive arc(FixtureEntries());
  // No drop scene before: the angles are 0, 0, 0 and the coordinates are the normals plus 128,
  // through a zero rotation, which moves them by a few units (positive ones shrink).
  shared.Alpha = shared.Beta = shared.Gamma = 0;
  skull::Initialize();
  std::array<int16_t, 9> ut0{}, vt0{};
  for (int i = 1; i <= 8; ++i) {
    const auto k = static_cast<size_t>(i);
    ut0[k] = shared.UT[k], vt0[k] = shared.VT[k];
    for (auto [t, n] :
         {std::pair{shared.UT[k], shared.NX[k]}, std::pair{shared.VT[k], shared.NY[k]}})
      EXPECT_NEAR(t, n + 128, 6) << i;
  }
  // The normals of a box corner point out along its three faces: length about 127.
  EXPECT_EQ(std::abs(shared.NX[1]), 73);
  objframe::ReleaseBuffers();

  // The angles the drop scene leaves turn the normals first.
  DropLeaves();
  skull::Initialize();
  bool moved = false;
  for (int i = 1; i <= 8; ++i) {
    const auto k = static_cast<size_t>(i);
    int16_t x = shared.NX[k], y = shared.NY[k], z = shared.NZ[k];
    RotateA(x, y, z, 233, 174, 169);
    EXPECT_EQ(shared.UT[k], x + 128) << i;
    EXPECT_EQ(shared.VT[k], y + 128) << i;
    moved |= shared.UT[k] != ut0[k] || shared.VT[k] != vt0[k];
  }
  EXPECT_TRUE(moved);
}

// --- A whole silent run
// ---------------------------------------------------------------------------

struct Frame {
  int phase;  // whose timer runs (1..3), 0 when none does
  int16_t cx;
  uint16_t count;
  uint8_t alpha;
};

class RecordingHost : public testing::VirtualHost {
 public:
  struct Event {
    std::string what;
    int64_t time_ns;
    int16_t cx;
    uint16_t w;
    std::array<int16_t, 9> ut, vt;
  };
  std::vector<Event> events;
  int sets = 0;
  bool running = false;
  void trace(uint32_t, int64_t time_ns, std::string_view event) override {
    Event e{std::string(event), time_ns, skull::state.CX, skull::state.WCount, {}, {}};
    std::copy(shared.UT.begin(), shared.UT.begin() + 9, e.ut.begin());
    std::copy(shared.VT.begin(), shared.VT.begin() + 9, e.vt.begin());
    events.push_back(e);
    if (event == "timer set 70") ++sets, running = true;
    if (event == "timer clear") running = false;
  }
  int phase() const { return running ? sets : 0; }
};

struct SkullRun {
  std::vector<RecordingHost::Event> timer;
  std::vector<int64_t> phase_ticks;
  std::vector<Frame> frames;
  Pal first_dac{}, end_dac{};
  bool first_is_background = false;
  bool pages_clear = false, released = false, timer_removed = false;
  std::array<int16_t, 9> end_ut{}, end_vt{}, nx{}, ny{}, nz{};
};

using testing::TicksBetween;

const SkullRun& SkullRunOnce() {
  static const SkullRun run = [] {
    SkullRun r;
    RecordingHost host;
    machine::Machine machine{host};
    machine::setMachine(&machine);
    ResetShared();
    SetMode();
    {
      FixtureArchive arc(FixtureEntries());
      DropLeaves();  // as the show hands over
      const Bytes bg = BackgroundPixels();
      bool first = true;
      host.on_refresh = [&](const machine::Refresh& f) {
        if (first) {
          std::memcpy(r.first_dac.data(), f.dac, 768);
          r.first_is_background = std::memcmp(f.vram, bg.data(), 64000) == 0;
          first = false;
        }
        r.frames.push_back({host.phase(), skull::state.CX, shared.ICount, shared.Alpha});
      };
      DoSkull();
      host.on_refresh = nullptr;
    }
    int64_t set_ns = 0;
    for (const auto& e : host.events) {
      if (e.what.rfind("timer", 0) != 0) continue;
      r.timer.push_back(e);
      if (e.what == "timer set 70") set_ns = e.time_ns;
      if (e.what == "timer clear") r.phase_ticks.push_back(TicksBetween(set_ns, e.time_ns));
    }
    machine.getDac(r.end_dac.data());
    const uint8_t* const vram_now = Screen;
    r.pages_clear =
        std::all_of(vram_now, vram_now + kPageBytes, [](uint8_t v) { return v == 0; }) &&
        std::all_of(shared.Screen2, shared.Screen2 + kPageBytes, [](uint8_t v) { return v == 0; });
    r.released = objframe::state.TextureM == nullptr && objframe::state.PhongMap == nullptr &&
                 objframe::state.BackG == nullptr && objframe::state.IT == nullptr;
    r.timer_removed = !machine.timerInstalled() && !shared.TimerInstalled;
    std::copy(shared.UT.begin(), shared.UT.begin() + 9, r.end_ut.begin());
    std::copy(shared.VT.begin(), shared.VT.begin() + 9, r.end_vt.begin());
    std::copy(shared.NX.begin(), shared.NX.begin() + 9, r.nx.begin());
    std::copy(shared.NY.begin(), shared.NY.begin() + 9, r.ny.begin());
    std::copy(shared.NZ.begin(), shared.NZ.begin() + 9, r.nz.begin());
    machine::setMachine(nullptr);
    return r;
  }();
  return run;
}

TEST(SkullRunTest, ThreePhasesEndOnTheirCounts) {
  const SkullRun& r = SkullRunOnce();
  ASSERT_EQ(r.timer.size(), 6u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(r.timer[i].what, i % 2 == 0 ? "timer set 70" : "timer clear") << i;
  ASSERT_EQ(r.phase_ticks.size(), 3u);
  EXPECT_NEAR(r.phase_ticks[0], 260, 1);
  EXPECT_NEAR(r.phase_ticks[1], 1280, 1);
  EXPECT_NEAR(r.phase_ticks[2], 61, 1);
  EXPECT_EQ(r.timer[1].cx, 0);    // the entrance ends on the first frame at CX >= 0
  EXPECT_EQ(r.timer[3].w, 1280);  // the swing on the first at W >= 1280
  EXPECT_TRUE(r.timer_removed);

  // The entrance's frames run from CX = -260 up; the one at -1 is drawn and the loop goes on.
  std::vector<int16_t> entrance;
  int swing = 0, exit = 0;
  for (const Frame& f : r.frames) {
    if (f.phase == 1) entrance.push_back(f.cx);
    if (f.phase == 2) ++swing;
    if (f.phase == 3) ++exit;
  }
  ASSERT_GE(entrance.size(), 2u);
  EXPECT_LE(entrance.front(), -259);
  EXPECT_EQ(entrance.back(), 0);
  EXPECT_EQ(entrance[entrance.size() - 2], -1);
  EXPECT_NEAR(static_cast<double>(entrance.size()), 260, 2);
  EXPECT_NEAR(swing, 1280, 3);
  EXPECT_NEAR(exit, 61, 2);
  for (const Frame& f : r.frames)
    if (f.phase == 1) {
      EXPECT_GE(f.alpha, 192);  // the first frame's angle, at most a tick on
      EXPECT_LE(f.alpha, 193);
      break;
    }
}

TEST(SkullRunTest, FadesInThenNearlyToBlackAndClearsThePages) {
  const SkullRun& r = SkullRunOnce();
  Pal black{};
  EXPECT_TRUE(r.first_dac == black);
  EXPECT_TRUE(r.first_is_background);
  // Palette 61 of a 64-step fade to black keeps at most one unit of any component.
  bool some_one = false;
  for (uint8_t v : r.end_dac) {
    ASSERT_LE(v, 1);
    some_one |= v == 1;
  }
  EXPECT_TRUE(some_one);
  EXPECT_TRUE(r.pages_clear);
  EXPECT_TRUE(r.released);
}

TEST(SkullRunTest, TheTexturePlacementFromTheDropHoldsThroughTheRun) {
  const SkullRun& r = SkullRunOnce();
  // Placed at set-up from the angles the drop left (233, 174, 169), untouched by the frames.
  const auto& start = r.timer[0];
  for (int i = 1; i <= 8; ++i) {
    const auto k = static_cast<size_t>(i);
    int16_t x = r.nx[k], y = r.ny[k], z = r.nz[k];
    RotateA(x, y, z, 233, 174, 169);
    EXPECT_EQ(start.ut[k], x + 128) << i;
    EXPECT_EQ(start.vt[k], y + 128) << i;
    EXPECT_EQ(r.end_ut[k], start.ut[k]) << i;
    EXPECT_EQ(r.end_vt[k], start.vt[k]) << i;
  }
}

TEST(SkullRunTest, AMissingEntryIsARunTimeErrorAndReleasesTheBuffers) {
  SceneMachine m;
  for (const char* missing : {"skul-jaw.vo", "screen03.pcx", "vesperal.it", "vesperal.pcx"}) {
    SCOPED_TRACE(missing);
    std::vector<ArchiveEntryData> entries = FixtureEntries();
    std::erase_if(entries, [&](const ArchiveEntryData& e) { return e.name == missing; });
    FixtureArchive arc(entries);
    testing::ExpectRunTimeError([&] { DoSkull(); }, kFileNotFound, missing);
    EXPECT_EQ(objframe::state.TextureM, nullptr);
    EXPECT_EQ(objframe::state.IT, nullptr);
  }
}

}  // namespace
}  // namespace sf
