// The drop scene: the tick handlers, the texture that follows the object's offset, one whole
// silent run on a small object (phase lengths and ends, the fades, what the scene leaves), the
// stand-in for what it leaves, and missing entries.
#include "scenes/drop.h"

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
#include "render/object.h"
#include "scenes/object_frame.h"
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

// An octahedron of radius 60 as a VO entry (vertices, faces, face normals), every face wound so
// that it faces the viewer when its outside does.
Bytes Octahedron() {
  // Corners come in opposite pairs, one pair per axis: 0 and 1 on x, 2 and 3 on y, 4 and 5 on z.
  // The face loops below rely on this order. Indices written to the entry count from 0, while the
  // shared arrays the tests read back count from 1.
  const int v[6][3] = {{60, 0, 0}, {-60, 0, 0}, {0, 60, 0}, {0, -60, 0}, {0, 0, 60}, {0, 0, -60}};
  Bytes out;
  append16(out, 7);
  append16(out, 6);
  for (const auto& p : v)
    for (int c : p) append16(out, c);
  append16(out, 8);
  out.push_back(3);
  std::vector<std::array<int, 3>> normals;
  for (int sx : {0, 1})
    for (int sy : {2, 3})
      for (int sz : {4, 5}) {
        // One corner from each axis pair gives 2 x 2 x 2 = 8 triangles, the count written above.
        std::array<int, 3> f = {sx, sy, sz};
        const int* a = v[f[0]];
        const int* b = v[f[1]];
        const int* c = v[f[2]];
        const int e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const int e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Cross product of the two edges. For corners 0, 2, 4 it is (3600, 3600, 3600), pointing
        // away from the origin.
        int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]};
        // The corner sum is three times the face's centre, so a negative dot product means the
        // normal points inwards. Corners 0, 2, 5 give (-3600, -3600, 3600) against (60, 60, -60),
        // which is negative: the face becomes 0, 5, 2 and the normal (3600, 3600, -3600). Winding
        // and normal must flip together or they would disagree.
        if (n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) +
                n[2] * (a[2] + b[2] + c[2]) <
            0) {
          std::swap(f[1], f[2]);
          for (int& k : n) k = -k;
        }
        for (int k : f) append16(out, k);
        const double len =
            std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        // Scaled to length 100 and rounded: 3600 * 100 / 6235.4 = 57.7, so each component is 58 or
        // -58.
        normals.push_back({int(std::lround(n[0] * 100 / len)), int(std::lround(n[1] * 100 / len)),
                           int(std::lround(n[2] * 100 / len))});
      }
  // Normals follow after all the faces, in face order, which is why they are collected first.
  for (const auto& n : normals)
    for (int c : n) append16(out, c);
  return out;
}

// Shade levels 0..63, brightest at the centre.
Bytes LightPixels() {
  Bytes p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Integer distance from the centre, clamped so the shade can't go below 0: at (160, 100) d
      // is 0 and the shade 63; at (0, 0) d is 40 + 33 = 73, cut to 63, and the shade 0.
      const int d = std::abs(x - 160) / 4 + std::abs(y - 100) / 3;
      p[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(63 - std::min(d, 63));
    }
  return p;
}

// Neighbouring pixels differ by 7 and each row starts 193 (mod 256) further on, so there are no
// flat areas where a drawn object could easily match the background by chance.
Bytes BackgroundPixels() {
  Bytes p(64000);
  for (int i = 0; i < 64000; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / 320) & 0xFF);
  return p;
}

// Components are 8-bit here, while the DAC holds 6 bits. As 37 is odd, 256 successive components
// take each byte value once, so the fade check also meets values below 4, which become 0 in the
// DAC.
Pal BackgroundPalette8() {
  Pal p{};
  for (int i = 0; i < 768; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37 + 20) & 0xFF);
  return p;
}

// Entry c of row r is c + 3r mod 256, so row 0 maps a value to itself and each further row shifts
// it by 3.
Bytes IntensityTable() {
  Bytes t(kITBytes);
  for (int i = 0; i < kITBytes; ++i)
    t[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 256 + i / 256 * 3) & 0xFF);
  return t;
}

// The four entries a run needs; the missing-entry test removes them one at a time. The palette
// that the fade checks expect is the one stored with backgr2.pcx.
std::vector<ArchiveEntryData> FixtureEntries() {
  const Bytes light = LightPixels(), bg = BackgroundPixels();
  Pal grey{};
  for (int i = 0; i < 768; ++i) grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
  const Pal bgpal = BackgroundPalette8();
  return {{"pistolet.vo", Octahedron(), 0, ""},
          {"screen03.pcx", EncodePcx(light.data(), 320, 200, grey.data()), 0, ""},
          {"backgr2.pcx", EncodePcx(bg.data(), 320, 200, bgpal.data()), 0, ""},
          {"backgr.it", IntensityTable(), 0, ""}};
}

using testing::FixtureArchive;

// The member vm is constructed before the constructor body runs, so ResetShared and SetMode
// already have a machine to work on.
struct SceneMachine {
  testing::VirtualMachine vm;
  SceneMachine() {
    ResetShared();
    SetMode();
  }
};

// --- Tick handlers ------------------------------------------------------------------------------

struct HandlerState {
  uint16_t ticks;
  int16_t x, y;
  uint8_t alpha, beta, gamma;
  bool operator==(const HandlerState&) const = default;
};

// Reads the fields the tick handlers write. The frame loop draws from separate copies (CTX, CTY,
// Aantal and the shared angles), which the run tests record instead.
HandlerState Current() {
  using namespace drop;
  return {drop::state.IAantal, drop::state.CTXI,  drop::state.CTYI,
          drop::state.AlphaI,  drop::state.BetaI, drop::state.GammaI};
}

// Writes every field that Current reads, so nothing from an earlier case remains in the global
// state.
void Set(const HandlerState& s) {
  using namespace drop;
  drop::state.IAantal = s.ticks, drop::state.CTXI = s.x, drop::state.CTYI = s.y,
  drop::state.AlphaI = s.alpha, drop::state.BetaI = s.beta, drop::state.GammaI = s.gamma;
}

TEST(DropHandlerTest, OneTickOfEachPhase) {
  struct Case {
    const char* what;
    void (*handler)();
    HandlerState before, after;
  };
  // Whole states are compared, so a handler that touches a field it should leave alone fails too.
  // The float and tumble rows show that the position is computed from the count before it is
  // incremented and replaces the old x and y: count 0 gives (120, 0) and leaves 1. Angles wrap as
  // bytes: 1 - 2 is 255.
  const Case cases[] = {
      {"fall", drop::Handler1, {7, 120, -400, 64, 0, 0}, {7, 120, -397, 64, 0, 0}},
      {"fall wraps at 16 bits", drop::Handler1, {0, 0, 32766, 0, 0, 0}, {0, 0, -32767, 0, 0, 0}},
      {"float starts where the fall ends",
       drop::Handler2,
       {0, 0, 0, 64, 0, 0},
       {1, 120, 0, 64, 0, 0}},
      {"float, rounded to nearest", drop::Handler2, {100, 0, 0, 64, 0, 0}, {101, 4, 34, 64, 0, 0}},
      {"float, x near its far side",
       drop::Handler2,
       {204, 0, 0, 1, 2, 3},
       {205, -120, -53, 1, 2, 3}},
      // The count is an unsigned angle: 65535 ticks, not -1 (which would give 120, -3).
      {"float, unsigned count", drop::Handler2, {65535, 0, 0, 0, 0, 0}, {0, -117, 5, 0, 0, 0}},
      {"tumble", drop::Handler3, {1000, 0, 0, 10, 20, 30}, {1001, -114, -35, 11, 18, 31}},
      {"tumble, angles wrap", drop::Handler3, {300, 0, 0, 255, 1, 255}, {301, -12, 90, 0, 255, 0}},
      {"exit", drop::Handler4, {0, 16, -100, 255, 0, 9}, {1, 15, -102, 0, 254, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(c.before);
    c.handler();
    EXPECT_TRUE(Current() == c.after);
  }
}

// --- The frame ----------------------------------------------------------------------------------

TEST(DropFrameTest, TheTextureFollowsTheOffsetAndTheCentreSitsAt160PlusCTX) {
  SceneMachine m;
  FixtureArchive arc(FixtureEntries());
  drop::Initialize();
  shared.EyeDist = 400;
  // Initialize leaves MaxZ at 60, the octahedron's radius, so this makes 300. These viewing values
  // are set by hand because the test draws single frames without DoDrop.
  shared.MaxZ = static_cast<int16_t>(5 * shared.MaxZ);
  // 400 * 84, matching EyeDist.
  objframe::state.Eyedist84 = 33600;
  EXPECT_EQ(shared.MaxZ, 300);
  shared.Alpha = 64, shared.Beta = 0, shared.Gamma = 0;
  drop::state.CTX = 120, drop::state.CTY = 0;
  drop::DrawFrame();
  // Opposite corners are symmetric about the centre: column 280, row 100.
  EXPECT_NEAR((shared.BX[1] + shared.BX[2]) / 2.0, 280, 4);
  // The tolerance is needed because opposite corners may lie at different depths, so their
  // projected midpoint is only close to the projected centre.
  EXPECT_NEAR((shared.BY[3] + shared.BY[4]) / 2.0, 100, 4);
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(shared.UT[static_cast<size_t>(i)], shared.FNX[static_cast<size_t>(i)] + 120) << i;
    ASSERT_EQ(shared.VT[static_cast<size_t>(i)], shared.FNY[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(shared.NumVisible, 4);  // half an octahedron faces the viewer
  // Column 280 is the object's centre, 160 + 120, and must have been painted over; column 20 lies
  // far to its left and must still show the background.
  EXPECT_NE(shared.Screen2[100 * 320 + 280], BackgroundPixels()[100 * 320 + 280]);
  EXPECT_EQ(shared.Screen2[100 * 320 + 20], BackgroundPixels()[100 * 320 + 20]);

  drop::state.CTY = -250;  // the texture row moves with the offset too
  drop::DrawFrame();
  // The sums may go negative: a normal with no vertical part has FNY 128 and so VT -122.
  for (int i = 1; i <= 6; ++i)
    ASSERT_EQ(shared.VT[static_cast<size_t>(i)], shared.FNY[static_cast<size_t>(i)] - 250) << i;
  // The buffers hang on the global objframe::state, which outlives m, so the test gives them back
  // itself.
  objframe::ReleaseBuffers();
}

// --- A whole silent run
// ---------------------------------------------------------------------------

// What the frame loop held when something happened.
struct Snapshot {
  std::string event;
  int16_t ctx, cty;
  uint16_t aantal;
  uint8_t alpha, beta, gamma;
  Pal dac;
  int64_t time_ns;
  int phase;  // at a refresh: the phase whose timer runs (1..4), 0 when none does
};

// Takes a snapshot at each traced event and follows the timer, so that a refresh can be assigned
// to a phase. The phase is the number of timer starts so far while the timer runs: 3 between the
// third set and its clear, 0 after that clear.
class RecordingHost : public testing::VirtualHost {
 public:
  // Set after construction, since the machine itself needs the host first. trace dereferences it
  // without a check, so it must be in place before the first event.
  machine::Machine* machine = nullptr;
  std::vector<Snapshot> events;
  int sets = 0;
  bool running = false;
  void trace(uint32_t, int64_t time_ns, std::string_view event) override {
    Snapshot s{std::string(event),
               drop::state.CTX,
               drop::state.CTY,
               drop::state.Aantal,
               shared.Alpha,
               shared.Beta,
               shared.Gamma,
               {},
               time_ns,
               0};
    machine->getDac(s.dac.data());
    events.push_back(s);
    if (event == "timer set 70") ++sets, running = true;
    if (event == "timer clear") running = false;
  }
  int phase() const { return running ? sets : 0; }
};

struct DropRun {
  std::vector<Snapshot> timer;       // "timer set 70" / "timer clear" in order
  std::vector<int64_t> phase_ticks;  // ticks delivered per phase
  std::vector<Snapshot> frames;      // the frame's copies at each refresh
  // Runs parallel to frames: entry k says whether refresh k showed the bare background.
  std::vector<bool> frame_is_background;
  Pal first_dac{}, end_dac{};
  bool first_is_background = false;
  uint8_t alpha = 0, beta = 0, gamma = 0;
  bool released = false, timer_removed = false;
};

using testing::TicksBetween;

// The scene runs once, on first use, and the tests share the read-only result, since a run takes
// well over a thousand frames.
const DropRun& DropRunOnce() {
  static const DropRun run = [] {
    DropRun r;
    RecordingHost host;
    machine::Machine machine{host};
    host.machine = &machine;
    machine::setMachine(&machine);
    ResetShared();
    SetMode();
    {
      FixtureArchive arc(FixtureEntries());
      const Bytes bg = BackgroundPixels();
      bool first = true;
      host.on_refresh = [&](const machine::Refresh& f) {
        if (first) {
          // The palette and picture of the very first refresh are kept apart, to show that the
          // background is already in place while the DAC is still black.
          std::memcpy(r.first_dac.data(), f.dac, 768);
          r.first_is_background = std::memcmp(f.vram, bg.data(), 64000) == 0;
          first = false;
        }
        r.frames.push_back({"",
                            drop::state.CTX,
                            drop::state.CTY,
                            drop::state.Aantal,
                            shared.Alpha,
                            shared.Beta,
                            shared.Gamma,
                            {},
                            0,
                            host.phase()});
        r.frame_is_background.push_back(std::memcmp(f.vram, bg.data(), 64000) == 0);
      };
      DoDrop();
      // The callback refers to bg and first, which end with this block, so it is detached before
      // they do.
      host.on_refresh = nullptr;
    }
    int64_t set_ns = 0;
    for (const Snapshot& e : host.events) {
      if (e.event.rfind("timer", 0) != 0) continue;
      r.timer.push_back(e);
      if (e.event == "timer set 70") set_ns = e.time_ns;
      // Each clear is paired with the latest set, giving one tick count per phase in order.
      if (e.event == "timer clear") r.phase_ticks.push_back(TicksBetween(set_ns, e.time_ns));
    }
    machine.getDac(r.end_dac.data());
    r.alpha = shared.Alpha, r.beta = shared.Beta, r.gamma = shared.Gamma;
    r.released = objframe::state.TextureM == nullptr && objframe::state.PhongMap == nullptr &&
                 objframe::state.BackG == nullptr && objframe::state.IT == nullptr;
    r.timer_removed = !machine.timerInstalled() && !shared.TimerInstalled;
    // The machine dies when this function returns, so the global pointer to it is dropped first.
    machine::setMachine(nullptr);
    return r;
  }();
  return run;
}

TEST(DropRunTest, FourPhasesEndOnTheirCounts) {
  const DropRun& r = DropRunOnce();
  ASSERT_EQ(r.timer.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(r.timer[i].event, i % 2 == 0 ? "timer set 70" : "timer clear") << i;
  // The fall: -400 + 3 per tick, ending on the first frame at -8 or below: -7 after 131 ticks.
  EXPECT_EQ(r.timer[1].cty, -7);
  EXPECT_EQ(r.timer[1].ctx, 120);
  EXPECT_EQ(r.timer[3].aantal, 560);
  // The count runs on from the float into the tumble, so the tumble lasts 1690 - 560 = 1130 ticks;
  // the exit starts again from 0.
  EXPECT_EQ(r.timer[5].aantal, 1690);
  EXPECT_EQ(r.timer[7].aantal, 63);
  // Ticks per phase (a tick may arrive during the last frame's presentation).
  ASSERT_EQ(r.phase_ticks.size(), 4u);
  EXPECT_GE(r.phase_ticks[0], 131);
  EXPECT_LE(r.phase_ticks[0], 132);
  EXPECT_GE(r.phase_ticks[1], 560);
  EXPECT_LE(r.phase_ticks[1], 561);
  // Only the sum is bounded: a tick that arrives late in the float already counts towards 1690, so
  // the tumble then needs one fewer.
  EXPECT_GE(r.phase_ticks[1] + r.phase_ticks[2], 1690);
  EXPECT_LE(r.phase_ticks[1] + r.phase_ticks[2], 1691);
  EXPECT_GE(r.phase_ticks[3], 63);
  EXPECT_LE(r.phase_ticks[3], 64);
  EXPECT_TRUE(r.timer_removed);

  // The fall moves only the height; the float starts at (120, 0) with the angles still at
  // 64, 0, 0, and only the tumble and the exit turn them.
  std::array<int, 5> frames{};
  for (const Snapshot& f : r.frames) {
    // Refreshes with no timer running, such as those of the opening fade, belong to no phase.
    if (f.phase == 0) continue;
    // The increment must stay on the left of the &&, so that frames of every phase are counted and
    // not just those of phase 2.
    if (frames[static_cast<size_t>(f.phase)]++ == 0 && f.phase == 2) {
      EXPECT_EQ(f.ctx, 120);
      EXPECT_EQ(f.cty, 0);
    }
    if (f.phase == 1) {
      ASSERT_EQ(f.ctx, 120);
      // After k ticks the height is -400 + 3k, so any other remainder would mean a height that no
      // tick produced.
      ASSERT_EQ((f.cty + 400) % 3, 0);
    }
    if (f.phase <= 2) {
      ASSERT_EQ(f.alpha, 64);
      ASSERT_EQ(f.beta, 0);
      ASSERT_EQ(f.gamma, 0);
    }
  }
  // About one frame per tick.
  EXPECT_NEAR(frames[1], 131, 2);
  EXPECT_NEAR(frames[2], 560, 2);
  EXPECT_NEAR(frames[3], 1130, 3);
  EXPECT_NEAR(frames[4], 63, 2);
}

TEST(DropRunTest, FadesInOverTheBackgroundOutToWhiteThenBlack) {
  const DropRun& r = DropRunOnce();
  Pal black{};
  EXPECT_TRUE(r.first_dac == black);
  EXPECT_TRUE(r.first_is_background);
  // After FadeTo from black every component that rose ends one unit below its target.
  Pal faded = BackgroundPalette8();
  // Dividing by 4 turns 8 bits into the DAC's 6: 57 becomes 14 and ends at 13, while 3 becomes 0
  // and stays there.
  for (uint8_t& v : faded) v = static_cast<uint8_t>(v / 4 == 0 ? 0 : v / 4 - 1);
  EXPECT_TRUE(r.timer[0].dac == faded);
  EXPECT_TRUE(r.timer[6].dac == faded);  // unchanged until the exit
  Pal white;
  white.fill(63);
  EXPECT_TRUE(r.timer[7].dac == white);  // the exit's last fade step
  // Read after DoDrop has returned, so the change from white to black happens after the last timer
  // clear.
  EXPECT_TRUE(r.end_dac == black);
  EXPECT_TRUE(r.released);
  // The object is on the screen through the float and the tumble.
  size_t covered = 0, total = 0;
  for (size_t k = 0; k < r.frames.size(); ++k)
    if (r.frames[k].phase == 2 || r.frames[k].phase == 3) {
      ++total;
      if (!r.frame_is_background[k]) ++covered;
    }
  // About 560 + 1130 = 1690 frames are expected; the lower bound keeps the equality below from
  // passing on an empty set.
  EXPECT_GT(total, 1600u);
  EXPECT_EQ(covered, total);
}

TEST(DropRunTest, LeavesTheAnglesOfItsLastFrameAndTheStandInAgrees) {
  const DropRun& r = DropRunOnce();
  const Snapshot& last = r.frames.back();
  EXPECT_EQ(r.alpha, last.alpha);
  EXPECT_EQ(r.beta, last.beta);
  EXPECT_EQ(r.gamma, last.gamma);
  // 64 + 1130 + 63 turns for Alpha, twice that backwards for Beta, once forwards for Gamma.
  EXPECT_EQ(r.alpha, 233);
  // Angles are kept mod 256: Alpha 1257 leaves 233, Beta -2386 leaves 174 and Gamma 1193 leaves
  // 169.
  EXPECT_EQ(r.beta, 174);
  EXPECT_EQ(r.gamma, 169);

  // Built only after DropRunOnce, which installs its own machine and ends by clearing the global
  // pointer. The reset also removes the run's angles, so the values below must come from
  // DropLeaves.
  SceneMachine m;
  // An all-white palette first, so that black afterwards can only be the work of DropLeaves.
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  DropLeaves();
  EXPECT_EQ(shared.Alpha, r.alpha);
  EXPECT_EQ(shared.Beta, r.beta);
  EXPECT_EQ(shared.Gamma, r.gamma);
  Pal dac{}, black{};
  m.vm.machine.getDac(dac.data());
  EXPECT_TRUE(dac == black);
}

// One machine serves all four rounds, so each failed run must also leave a state from which the
// next can start.
TEST(DropRunTest, AMissingEntryIsARunTimeErrorAndReleasesTheBuffers) {
  SceneMachine m;
  for (const char* missing : {"pistolet.vo", "screen03.pcx", "backgr2.pcx", "backgr.it"}) {
    SCOPED_TRACE(missing);
    std::vector<ArchiveEntryData> entries = FixtureEntries();
    std::erase_if(entries, [&](const ArchiveEntryData& e) { return e.name == missing; });
    FixtureArchive arc(entries);
    testing::ExpectRunTimeError([&] { DoDrop(); }, kFileNotFound, missing);
    // Checked for each missing entry, so the buffers must be released at whichever load the error
    // is raised.
    EXPECT_EQ(objframe::state.TextureM, nullptr);
    EXPECT_EQ(objframe::state.IT, nullptr);
  }
}

}  // namespace
}  // namespace sf
