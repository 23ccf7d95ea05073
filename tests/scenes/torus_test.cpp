// The torus morph: the tick handlers, the texture and palette set-up, the shapes of the phases,
// the projection and face selection of a frame, the roll-up's off-screen sweep, and one whole
// silent run (phase lengths, fade-in, what the scene leaves behind, and the stand-in for it).
#include "scenes/torus.h"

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
#include "scenes/torus_mesh.h"
#include "support/expect_error.h"
#include "support/fixture_archive.h"
#include "support/timer_ticks.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;
using torus::P;
using torus::Q;

// --- Fixture data -----------------------------------------------------------------------------

// Light levels 1..64 in rings, so the texture shows where each vertex's normal points.
std::vector<uint8_t> lightPixels() {
  std::vector<uint8_t> p(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int d = std::abs(x - 160) / 5 + std::abs(y - 100) / 3;
      p[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(64 - std::min(d, 63));
    }
  return p;
}

// The background: every index but the ramp's, in a pattern that differs row to row.
std::vector<uint8_t> backgroundPixels() {
  std::vector<uint8_t> p(64000);
  for (int i = 0; i < 64000; ++i) {
    const int v = (i * 7 + i / 320) % 192;
    p[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 129 ? v : v + 64);
  }
  return p;
}

// An 8-bit palette whose 6-bit reduction is easy to tell apart entry by entry.
Pal backgroundPalette8() {
  Pal p{};
  for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37) & 0xFF);
  return p;
}

Pal grey8() {
  Pal p{};
  for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
  return p;
}

// What TPal holds after the set-up: the background's palette in 6 bits with the blue ramp.
Pal sceneTPal() {
  Pal p = backgroundPalette8();
  for (uint8_t& v : p) v = static_cast<uint8_t>(v / 4);
  for (int i = 0; i < 64; ++i) {
    p[static_cast<size_t>(3 * (129 + i))] = static_cast<uint8_t>(i / 3);
    p[static_cast<size_t>(3 * (129 + i) + 1)] = static_cast<uint8_t>(i / 2);
    p[static_cast<size_t>(3 * (129 + i) + 2)] = static_cast<uint8_t>(i);
  }
  return p;
}

std::vector<ArchiveEntryData> fixtureEntries() {
  const std::vector<uint8_t> light = lightPixels(), bg = backgroundPixels();
  const Pal grey = grey8(), bgpal = backgroundPalette8();
  return {{"plasma.bin", std::vector<uint8_t>(1000, 3), 0, ""},
          {"screen03.pcx", EncodePcx(light.data(), 320, 200, grey.data()), 0, "light"},
          {"blackhol.pcx", EncodePcx(bg.data(), 320, 200, bgpal.data()), 0, "background"}};
}

using testing::FixtureArchive;

// A machine in mode 13h with the shared variables at their start values.
struct SceneMachine {
  testing::VirtualMachine vm;
  SceneMachine() {
    ResetShared();
    SetMode();
  }
  ~SceneMachine() { ReleaseBackGr(); }
};

// --- Tick handlers ------------------------------------------------------------------------------

// What the handlers advance, as a phase starts it.
struct HandlerState {
  uint16_t aantal;
  uint8_t alpha, beta, gamma;
  int16_t cy, cx, maxp, teta, amplit, c;
};

void set(const HandlerState& s) {
  using namespace torus;
  torus::state.Aantal = s.aantal, torus::state.IAlpha = s.alpha, torus::state.IBeta = s.beta,
  torus::state.IGamma = s.gamma;
  torus::state.ICY = s.cy, torus::state.ICX = s.cx, torus::state.IMaxP = s.maxp,
  torus::state.ITeta = s.teta, torus::state.IAmplit = s.amplit, torus::state.IC = s.c;
}

// Ticks past a phase's end (a slow last frame) leave the roller and the bend where they ended.
TEST(TorusHandlerTest, RowsAndColumnsJoinOnTheirTicksAndStopAtTheEnd) {
  set({0, 0, 59, 0, -640, 0, 1, 0, 0, 0});
  for (int t = 1; t <= 330; ++t) {
    torus::WrapHandler1();
    ASSERT_EQ(torus::state.IMaxP, 1 + std::min(t, 320) / 32) << "roll-up tick " << t;
    ASSERT_EQ(torus::state.ICY, -640 + 4 * std::min(t, 320)) << "roll-up tick " << t;
  }
  EXPECT_EQ(torus::state.IMaxP, 11);

  set({0, 0, 0, 0, 0, -1024, 0, 0, 0, 0});
  for (int t = 1; t <= 266; ++t) {
    torus::BendHandler1();
    ASSERT_EQ(torus::state.IMaxP, std::min(t, 256) / 16) << "bend tick " << t;
    ASSERT_EQ(torus::state.ICX, -1024 + 8 * std::min(t, 256)) << "bend tick " << t;
  }
  EXPECT_EQ(torus::state.IMaxP, 16);
  EXPECT_EQ(torus::state.ITeta, 266);
}

// --- Set-up -------------------------------------------------------------------------------------

// Nearest of k * num / 32, an exact half to the even neighbour.
int nearestEven(int k, int num) {
  const int whole = k * num / 32, rest = k * num % 32;
  if (rest > 16 || (rest == 16 && whole % 2 == 1)) return whole + 1;
  return whole;
}

TEST(TorusTextureTest, SamplesThePictureStretchedWithTiesToEven) {
  // One picture tells the row (value = row), another the column (value = column mod 256).
  std::vector<uint8_t> rows(64000), cols(64000), tex(65536);
  for (int i = 0; i < 64000; ++i) {
    rows[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 320);
    cols[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 320);
  }
  torus::MakeTexture(rows.data(), tex.data());
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(tex[static_cast<size_t>(i * 256 + 7)], static_cast<uint8_t>(nearestEven(i, 25) + 128))
        << "texture row " << i;
  EXPECT_EQ(tex[16 * 256], static_cast<uint8_t>(12 + 128));    // 12.5 -> 12
  EXPECT_EQ(tex[255 * 256], static_cast<uint8_t>(199 + 128));  // the last picture row
  EXPECT_EQ(tex[200 * 256], static_cast<uint8_t>(156 + 128));  // 156.25
  torus::MakeTexture(cols.data(), tex.data());
  for (int j = 0; j < 256; ++j)
    ASSERT_EQ(tex[static_cast<size_t>(100 * 256 + j)],
              static_cast<uint8_t>(nearestEven(j, 40) + 128))
        << "texture column " << j;
  EXPECT_EQ(tex[2], static_cast<uint8_t>(2 + 128));      // 2.5 -> 2
  EXPECT_EQ(tex[6], static_cast<uint8_t>(8 + 128));      // 7.5 -> 8
  EXPECT_EQ(tex[255], static_cast<uint8_t>(319 + 128));  // the last column (63 + 128)

  // Colours move up by 128, modulo 256: 200 becomes 72, the light levels 1..64 129..192.
  std::vector<uint8_t> flat(64000, 200);
  torus::MakeTexture(flat.data(), tex.data());
  EXPECT_EQ(tex[12345], 72);
  std::fill(flat.begin(), flat.end(), 1);
  torus::MakeTexture(flat.data(), tex.data());
  EXPECT_EQ(tex[0], 129);
}

TEST(TorusTextureTest, BlueRampFillsEntries129To192Only) {
  Pal p;
  p.fill(77);
  AddBlueRamp(p.data());
  for (int e = 0; e < 256; ++e)
    for (int k = 0; k < 3; ++k) {
      const int i = e - 129;
      const int want = e < 129 || e > 192 ? 77 : (k == 0 ? i / 3 : k == 1 ? i / 2 : i);
      ASSERT_EQ(p[static_cast<size_t>(3 * e + k)], want) << "entry " << e << " component " << k;
    }
}

// --- Shapes -------------------------------------------------------------------------------------

class TorusShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    FillSinusCosinus(128);
    torus::LaySheet();
  }
};

TEST_F(TorusShapeTest, TheSheetIsA2048By1280GridAtZMinus128) {
  EXPECT_EQ(shared.X[P(0, 0)], -1024);
  EXPECT_EQ(shared.Y[P(0, 0)], -640);
  EXPECT_EQ(shared.X[P(16, 10)], 1024);
  EXPECT_EQ(shared.Y[P(16, 10)], 640);
  EXPECT_EQ(shared.X[P(9, 3)], 128);
  EXPECT_EQ(shared.Y[P(9, 3)], -256);
  for (int v = 1; v <= 187; ++v) ASSERT_EQ(shared.Z[static_cast<size_t>(v)], -128);
}

TEST_F(TorusShapeTest, RollUpPutsRowsOnTheRollerAndLeavesTheRest) {
  torus::state.CY = -640;
  torus::state.MaxP = 1;
  torus::state.Teta = 0;
  torus::RollUpShape();
  for (int c = 0; c < 17; ++c) {
    EXPECT_EQ(shared.Y[P(c, 0)], -640);  // CY - Sinus[0]
    EXPECT_EQ(shared.Z[P(c, 0)], -128);  // -Cosinus[0]
    EXPECT_EQ(shared.Y[P(c, 1)], -512);  // not on the roller yet
    EXPECT_EQ(shared.X[P(c, 0)], (c - 8) * 128);
  }
  // Three rows, 24 steps apart, turned by Teta div 256 = 10.
  torus::state.CY = 100;
  torus::state.MaxP = 3;
  torus::state.Teta = 2600;
  torus::RollUpShape();
  for (int r = 0; r < 3; ++r) {
    const size_t a = static_cast<size_t>((10 - 24 * r) & 255);
    EXPECT_EQ(shared.Y[P(4, r)], 100 - shared.Sinus[a]) << "row " << r;
    EXPECT_EQ(shared.Z[P(4, r)], -shared.Cosinus[a]) << "row " << r;
  }
  EXPECT_EQ(shared.Y[P(4, 3)], -256);
  // A negative Teta divides towards zero: -300 div 256 = -1, angle 255 (not 254).
  torus::state.MaxP = 1;
  torus::state.Teta = -300;
  torus::RollUpShape();
  EXPECT_EQ(shared.Y[P(0, 0)], 100 - shared.Sinus[255]);
  EXPECT_EQ(shared.Z[P(0, 0)], -shared.Cosinus[255]);
}

TEST_F(TorusShapeTest, TheBentColumnsCloseIntoARingOfRadius256) {
  // The bend's last frame: Teta 256, CX 1024, all 17 columns bent.
  torus::state.CX = 1024;
  torus::state.CY = -256;
  torus::state.MaxP = 16;
  torus::state.Teta = 256;
  for (int v = 1; v <= 187; ++v) shared.Z[static_cast<size_t>(v)] = static_cast<int16_t>(v);
  torus::BendShape();
  for (int r = 0; r < 11; ++r) {
    EXPECT_EQ(shared.X[P(16, r)], shared.X[P(0, r)]) << "row " << r;
    EXPECT_EQ(shared.Y[P(16, r)], shared.Y[P(0, r)]) << "row " << r;
  }
  // Row 0 has ring offset 0: it lies on the circle itself, 16 steps per column.
  for (int c = 0; c < 17; ++c) {
    const double dx = shared.X[P(c, 0)] - 1024.0, dy = shared.Y[P(c, 0)] + 256.0;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 256.0, 3.0) << "column " << c;
  }
  for (int v = 1; v <= 187; ++v) ASSERT_EQ(shared.Z[static_cast<size_t>(v)], v);  // z untouched

  // Early in the bend only the columns up to MaxP move.
  torus::LaySheet();
  torus::state.CX = -1024;
  torus::state.MaxP = 0;
  torus::state.Teta = 0;
  torus::BendShape();
  // Column 0 at angle 0: centre (CX, CY + 256), offsets along phi = 64.
  EXPECT_EQ(shared.X[P(0, 0)], -1024);
  EXPECT_EQ(shared.Y[P(0, 0)], 0);
  EXPECT_EQ(shared.X[P(0, 3)], -1024 - shared.Cosinus[64] * shared.Sinus[69] / 128);
  EXPECT_EQ(shared.Y[P(0, 3)], shared.Sinus[64] * shared.Sinus[69] / 128);
  EXPECT_EQ(shared.X[P(1, 0)], -896);
  EXPECT_EQ(shared.Y[P(1, 0)], -640);
}

TEST_F(TorusShapeTest, TheTorusHasRadius256TubeRadius128AndARippleOfAtMost85) {
  for (int v = 161; v <= 187; ++v) shared.X[static_cast<size_t>(v)] = 4321;
  torus::CreateTorusData(0);
  EXPECT_EQ(shared.X[Q(0, 0)], 384);  // 2 * 128 + 128 * 128 / 128
  EXPECT_EQ(shared.Y[Q(0, 0)], 0);
  EXPECT_EQ(shared.Z[Q(0, 0)], 0);  // no ripple at phase 0
  EXPECT_EQ(shared.X[Q(0, 5)], 256 + 128 * shared.Cosinus[130] / 128);
  EXPECT_EQ(shared.Z[Q(3, 2)], shared.Sinus[52]);
  for (int v = 161; v <= 187; ++v) ASSERT_EQ(shared.X[static_cast<size_t>(v)], 4321);

  int largest = 0;
  for (int16_t a = 0; a <= 1043; ++a) {
    torus::CreateTorusData(a);
    for (int h = 0; h < 16; ++h)
      for (int v = 0; v < 10; ++v) {
        const int ripple = shared.Z[Q(h, v)] - shared.Sinus[static_cast<size_t>((26 * v) & 255)];
        largest = std::max(largest, std::abs(ripple));
      }
  }
  // At most 128 * 128 / 192; the swell and the wave never peak together.
  EXPECT_LE(largest, 85);
  EXPECT_GE(largest, 70);
}

TEST(TorusViewTest, OffsetsAndSwings) {
  ResetShared();
  FillSinusCosinus(128);
  const torus::FrameView roll = torus::RollUpView(320);
  EXPECT_EQ(roll.dy, -640);
  EXPECT_FALSE(roll.front_test);
  const torus::FrameView bend = torus::BendView(256);
  EXPECT_EQ(bend.dx, -1024);
  EXPECT_EQ(bend.dy, 256);
  // The y swing halves rounding down: a table value of -127 moves the torus by -64 rows.
  int index = -1;
  for (int i = 0; i < 256; ++i)
    if (shared.Sinus[static_cast<size_t>(i)] == -127) index = i;
  ASSERT_GE(index, 0);
  const torus::FrameView spin = torus::SpinView(static_cast<int16_t>(2 * index + 1));
  EXPECT_EQ(spin.swing_y, -64);
  EXPECT_EQ(spin.swing_x, shared.Sinus[static_cast<size_t>((2 * index + 1) & 255)]);
  EXPECT_EQ(spin.swing_z, spin.swing_x);
  EXPECT_TRUE(spin.front_test);
  EXPECT_EQ(torus::SpinView(300).swing_x, shared.Sinus[44]);  // C mod 256
}

// --- The frame ----------------------------------------------------------------------------------

// A machine with the scene set up (fixture pictures, texture, background), as after the fade-in.
struct FrameMachine : SceneMachine {
  FixtureArchive arc{fixtureEntries()};
  FrameMachine() {
    shared.EyeDist = 240;
    torus::Initialize();
  }
};

TEST(TorusFrameTest, ProjectsWithTruncatingDivisionAndSwings) {
  FrameMachine m;
  // A zero rotation keeps (-100, -100, -100) where it is.
  shared.Alpha = shared.Beta = shared.Gamma = 0;
  shared.X.fill(0), shared.Y.fill(0), shared.Z.fill(0);
  shared.X[5] = -100, shared.Y[5] = -100, shared.Z[5] = -100;
  torus::DrawFrame(torus::FrameView{});
  EXPECT_EQ(shared.BZ[5], 1100);
  EXPECT_EQ(shared.BX[5], 160 - 21);  // -24000 / 1100 = -21.8
  EXPECT_EQ(shared.BY[5], 100 - 18);  // -19920 / 1100 = -18.1

  torus::FrameView view;
  view.swing_z = 10, view.swing_x = 5, view.swing_y = -3;
  view.dx = 0;
  torus::DrawFrame(view);
  EXPECT_EQ(shared.BZ[5], 1110);
  EXPECT_EQ(shared.BX[5], 160 - 21 + 5);  // -21.6
  EXPECT_EQ(shared.BY[5], 100 - 17 - 3);  // -17.9
  // A vertex at the origin lands on the swung centre; the texture coordinates follow NX, NY.
  EXPECT_EQ(shared.BX[1], 165);
  EXPECT_EQ(shared.BY[1], 97);
  for (int v = 1; v <= 187; ++v) {
    ASSERT_EQ(shared.UT[static_cast<size_t>(v)], shared.NX[static_cast<size_t>(v)] + 128);
    ASSERT_EQ(shared.VT[static_cast<size_t>(v)], shared.NY[static_cast<size_t>(v)] + 128);
  }
}

TEST(TorusFrameTest, AVertexAtDepthZeroIsARunTimeError) {
  FrameMachine m;
  shared.Alpha = shared.Beta = shared.Gamma = 0;
  shared.X.fill(0), shared.Y.fill(0), shared.Z.fill(0);
  shared.Z[42] = -1200;  // rotated by nothing it stays -1200: 1200 in front of the eye
  testing::ExpectRunTimeError([&] { torus::DrawFrame(torus::FrameView{}); }, kDivisionByZero, "42");
}

TEST(TorusFrameTest, SelectsFacesSortsThemAndPaintsThem) {
  FrameMachine m;
  FillSinusCosinus(128);
  // The flat sheet face-on: every face, all normals (0, 0, +), every texel the centre one.
  shared.Alpha = shared.Beta = shared.Gamma = 0;
  torus::LaySheet();
  torus::DrawFrame(torus::FrameView{});
  EXPECT_EQ(shared.NumVisible, 320);
  const uint8_t centre = torus::state.Pict[128 * 256 + 128];
  EXPECT_EQ(centre, lightPixels()[100 * 320 + 160] + 128);
  // The sheet, 1072 in front of the eye, covers the whole screen without a gap.
  EXPECT_EQ(std::count(shared.Screen2, shared.Screen2 + kPageBytes, centre), kPageBytes);

  // A turned tube with the front test: only faces turned to the viewer, farthest first.
  torus::MakeTorusFaces();
  torus::CreateTorusData(17);
  shared.Alpha = 40, shared.Beta = 200, shared.Gamma = 9;
  torus::DrawFrame(torus::SpinView(33));
  EXPECT_GT(shared.NumVisible, 60);
  EXPECT_LT(shared.NumVisible, 260);
  for (int k = 1; k <= shared.NumVisible; ++k) {
    const auto& f = shared.Faces[shared.Pind[static_cast<size_t>(k)]];
    const int cross = (shared.BX[f[2]] - shared.BX[f[0]]) * (shared.BY[f[1]] - shared.BY[f[0]]) -
                      (shared.BX[f[1]] - shared.BX[f[0]]) * (shared.BY[f[2]] - shared.BY[f[0]]);
    ASSERT_GT(cross, 0) << "entry " << k;
    ASSERT_EQ(shared.PolyZ[static_cast<size_t>(k)],
              static_cast<uint16_t>(shared.BZ[f[0]] + shared.BZ[f[1]] + shared.BZ[f[2]]));
    if (k > 1) {
      ASSERT_GE(shared.PolyZ[static_cast<size_t>(k - 1)], shared.PolyZ[static_cast<size_t>(k)]);
    }
  }
}

TEST(TorusFrameTest, RollUpAndBendStayInsideThePageAndTheArraysAtEveryTick) {
  // Every tick of the roll-up and the bend, with the handlers' own trajectory (a slow frame may
  // show any of them): faces run far off the screen and close to the eye and go through the
  // clipping path. Under AddressSanitizer any stray access fails; the work page's spare bytes
  // must stay untouched, and no vertex may come to depth 0.
  FrameMachine m;
  FillSinusCosinus(128);
  int16_t nearest = 32767, left = 0, right = 0;
  auto frame = [&](const torus::FrameView& view) {
    torus::DrawFrame(view);
    for (int v = 1; v <= 187; ++v) {
      nearest = std::min(nearest, shared.BZ[static_cast<size_t>(v)]);
      left = std::min(left, shared.BX[static_cast<size_t>(v)]);
      right = std::max(right, shared.BX[static_cast<size_t>(v)]);
    }
    for (int s = 0; s < kPageSpare; ++s) ASSERT_EQ(shared.Screen2[kPageBytes + s], 0);
  };

  torus::MakeSheetFaces();
  torus::LaySheet();
  set({0, 0, 59, 0, -640, 0, 1, 0, 0, 0});
  for (int t = 0; t <= torus::kRollUpTicks; ++t) {
    if (t > 0) torus::WrapHandler1();
    torus::state.CY = torus::state.ICY, torus::state.MaxP = torus::state.IMaxP,
    torus::state.Teta = torus::state.ITeta;
    shared.Alpha = torus::state.IAlpha, shared.Beta = torus::state.IBeta, shared.Gamma = 0;
    torus::RollUpShape();
    frame(torus::RollUpView(torus::state.Aantal));
    if (HasFatalFailure()) return;
  }
  const int16_t roll_nearest = nearest, roll_left = left, roll_right = right;

  torus::MakeTubeFaces();
  for (int v = 1; v <= 187; ++v)
    shared.Y[static_cast<size_t>(v)] = static_cast<int16_t>(shared.Y[static_cast<size_t>(v)] - 640);
  set({0, torus::state.IAlpha, torus::state.IBeta, 0, 0, -1024, 0, 0, 0, 0});
  torus::state.CY = -256;
  for (int t = 0; t <= torus::kBendTicks; ++t) {
    if (t > 0) torus::BendHandler1();
    torus::state.CX = torus::state.ICX, torus::state.MaxP = torus::state.IMaxP,
    torus::state.Teta = torus::state.ITeta;
    shared.Alpha = torus::state.IAlpha, shared.Beta = torus::state.IBeta,
    shared.Gamma = torus::state.IGamma;
    torus::BendShape();
    frame(torus::BendView(torus::state.Aantal));
    if (HasFatalFailure()) return;
  }
  // The roll-up sweeps the sheet close to the eye and far past both sides of the screen.
  EXPECT_GT(roll_nearest, 0);
  EXPECT_LT(roll_nearest, 300);
  EXPECT_LT(roll_left, -300);
  EXPECT_GT(roll_right, 620);
  EXPECT_GT(nearest, 0);
}

// --- A whole silent run -------------------------------------------------------------------------

// The virtual host, with the trace's times kept in nanoseconds.
class TimedHost : public testing::VirtualHost {
 public:
  void trace(uint32_t index, int64_t time_ns, std::string_view event) override {
    events.push_back({index, time_ns, std::string(event)});
  }
  struct Event {
    uint32_t index;
    int64_t time_ns;
    std::string what;
  };
  std::vector<Event> events;
};

struct Shown {
  uint32_t index;
  Pal dac;
  bool picture_is_background;
};

struct TorusRun {
  std::vector<Shown> shown;
  std::vector<TimedHost::Event> timer;
  std::vector<int64_t> phase_ticks;
  Pal end_dac{}, end_tpal{};
  std::vector<uint8_t> end_screen, end_backgr;
  bool pict_released = false, timer_removed = false;
  std::array<int32_t, 256> sinus{};
};

using testing::TicksBetween;

const TorusRun& torusRun() {
  static const TorusRun run = [] {
    TorusRun r;
    TimedHost host;
    machine::Machine machine{host};
    machine::setMachine(&machine);
    ResetShared();
    SetMode();
    {
      FixtureArchive arc(fixtureEntries());
      shared.Silence = true;
      // What the tunnel leaves: a white DAC.
      for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
      const std::vector<uint8_t> bg = backgroundPixels();
      host.on_refresh = [&](const machine::Refresh& f) {
        Shown s{f.index, {}, std::memcmp(f.vram, bg.data(), 64000) == 0};
        std::memcpy(s.dac.data(), f.dac, 768);
        r.shown.push_back(s);
      };
      DoTorusMorph();
      host.on_refresh = nullptr;
    }
    int64_t set_ns = -1;
    for (const auto& e : host.events) {
      if (e.what.rfind("timer", 0) != 0) continue;
      r.timer.push_back(e);
      if (e.what == "timer set 70") set_ns = e.time_ns;
      if (e.what == "timer clear") r.phase_ticks.push_back(TicksBetween(set_ns, e.time_ns));
    }
    machine.getDac(r.end_dac.data());
    std::memcpy(r.end_tpal.data(), shared.TPal, 768);
    const uint8_t* const vram_now = Screen;
    r.end_screen.assign(vram_now, vram_now + 64000);
    if (shared.BackGr != nullptr) r.end_backgr.assign(shared.BackGr, shared.BackGr + 64000);
    r.pict_released = torus::state.Pict == nullptr;
    r.timer_removed = !machine.timerInstalled() && !shared.TimerInstalled;
    std::copy(shared.Sinus.begin(), shared.Sinus.end(), r.sinus.begin());
    ReleaseBackGr();
    machine::setMachine(nullptr);
    return r;
  }();
  return run;
}

TEST(TorusRunTest, PhasesLast320_320_256And1043Ticks) {
  const TorusRun& r = torusRun();
  ASSERT_EQ(r.timer.size(), 8u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(r.timer[i].what, i % 2 == 0 ? "timer set 70" : "timer clear") << i;
  const std::vector<int64_t> want = {320, 320, 256, 1043};
  EXPECT_EQ(r.phase_ticks, want);
  int64_t total = 0;
  for (int64_t t : r.phase_ticks) total += t;
  EXPECT_EQ(total, 1939);
  EXPECT_TRUE(r.timer_removed);
}

TEST(TorusRunTest, FadesInFromWhiteOverTheBackgroundIn64Retraces) {
  const TorusRun& r = torusRun();
  ASSERT_FALSE(r.shown.empty());
  const Pal target = sceneTPal();
  Pal white;
  white.fill(63);
  EXPECT_TRUE(r.shown[0].dac == white);
  EXPECT_TRUE(r.shown[0].picture_is_background);
  // The 64 steps of the fade, each begun by a retrace wait, show the white source first and
  // the scene's palette after the last one; it stays until the white flash.
  const uint32_t first_phase_refresh = r.timer[0].index;
  auto at = [&](uint32_t index) -> const Shown& {
    for (const Shown& s : r.shown)
      if (s.index == index) return s;
    ADD_FAILURE() << "refresh " << index << " not seen";
    return r.shown.front();
  };
  ASSERT_GE(first_phase_refresh, 62u);
  EXPECT_TRUE(at(first_phase_refresh - 62).dac == white);
  EXPECT_FALSE(at(first_phase_refresh - 61).dac == white);
  EXPECT_FALSE(at(first_phase_refresh).dac == target);
  EXPECT_TRUE(at(first_phase_refresh + 1).dac == target);
  for (const Shown& s : r.shown) {
    if (s.index >= first_phase_refresh + 1) {
      ASSERT_TRUE(s.dac == target) << "refresh " << s.index;
    }
  }
  // About one frame per refresh: the phases show close to their 1939 ticks in refreshes.
  const size_t phase_refreshes = r.shown.size() - 64;
  EXPECT_GE(phase_refreshes, 1930u);
  EXPECT_LE(phase_refreshes, 1950u);
  // The torus covers part of the background in every frame of the phases.
  for (const Shown& s : r.shown) {
    if (s.index > first_phase_refresh + 1) {
      ASSERT_FALSE(s.picture_is_background) << "refresh " << s.index;
    }
  }
}

TEST(TorusRunTest, LeavesAWhiteScreenTheBackgroundAndItsPalette) {
  const TorusRun& r = torusRun();
  Pal white;
  white.fill(63);
  EXPECT_TRUE(r.end_dac == white);
  EXPECT_TRUE(r.end_tpal == sceneTPal());
  EXPECT_TRUE(r.end_backgr == backgroundPixels());
  EXPECT_TRUE(r.end_screen == backgroundPixels());
  EXPECT_TRUE(r.pict_released);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(r.sinus[static_cast<size_t>(i)], std::lrint(128 * std::sin(i / 40.585707465))) << i;
}

TEST(TorusLeavesTest, PutsInPlaceWhatTheSceneLeaves) {
  SceneMachine m;
  FixtureArchive arc(fixtureEntries());
  std::memset(shared.TPal, 9, 768);
  TorusLeaves();
  Pal dac{}, tpal{};
  m.vm.machine.getDac(dac.data());
  std::memcpy(tpal.data(), shared.TPal, 768);
  Pal white;
  white.fill(63);
  EXPECT_TRUE(dac == white);
  EXPECT_TRUE(tpal == sceneTPal());
  ASSERT_NE(shared.BackGr, nullptr);
  EXPECT_TRUE(std::equal(shared.BackGr, shared.BackGr + 64000, backgroundPixels().begin()));
  const uint8_t* const vram_now = Screen;
  EXPECT_TRUE(std::equal(vram_now, vram_now + 64000, backgroundPixels().begin()));
  ReleaseBackGr();
  EXPECT_EQ(shared.BackGr, nullptr);
  ReleaseBackGr();  // nothing held: nothing happens
}

TEST(TorusLeavesTest, AMissingPictureIsARunTimeError) {
  SceneMachine m;
  for (const char* missing : {"screen03.pcx", "blackhol.pcx"}) {
    SCOPED_TRACE(missing);
    std::vector<ArchiveEntryData> entries = fixtureEntries();
    std::erase_if(entries, [&](const ArchiveEntryData& e) { return e.name == missing; });
    FixtureArchive arc(entries);
    testing::ExpectRunTimeError([&] { DoTorusMorph(); }, kFileNotFound, missing);
    EXPECT_EQ(torus::state.Pict, nullptr);
  }
}

}  // namespace
}  // namespace sf
