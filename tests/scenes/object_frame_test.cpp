// The object frame of the phong scenes: map sampling of both scenes, projection (truncating
// division, the unsigned vertical factor, 16-bit sums), the texture rules, the facing test with
// its 16-bit arithmetic, vertices at or behind the eye, and the far-to-near painting.
#include "scenes/object_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "display/screen.h"
#include "globalva.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/object.h"
#include "scenes/drop.h"
#include "scenes/skull.h"
#include "support/expect_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using objframe::FrameView;

// --- Map sampling -------------------------------------------------------------------------------

TEST(ObjectFrameMapTest, EachSceneSamplesItsOwnGridWithTiesToEven) {
  // One picture tells the row, another the column (mod 256); each exactly one page long, so a
  // read past the page is caught by AddressSanitizer.
  std::vector<uint8_t> rows(kPageBytes), cols(kPageBytes), map(objframe::kMapBytes);
  for (int i = 0; i < kPageBytes; ++i) {
    rows[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 320);
    cols[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 320);
  }
  struct Case {
    const char* scene;
    void (*make)(const uint8_t*, uint8_t*);
    double col_scale;
    std::vector<std::pair<int, int>> col_examples, row_examples;  // (map index, picture index)
  };
  const Case cases[] = {
      {"drop",
       drop::MakeMap,
       1 / 0.796875,
       {{1, 1}, {2, 3}, {51, 64}, {254, 319}, {255, 319}},
       {{1, 1}, {16, 12}, {48, 38}, {80, 62}, {200, 156}, {255, 199}}},
      {"skull",
       skull::MakeMap,
       1.25,
       {{2, 2}, {3, 4}, {6, 8}, {10, 12}, {254, 318}, {255, 319}},
       {{16, 12}, {48, 38}, {80, 62}, {255, 199}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    c.make(rows.data(), map.data());
    for (auto [v, row] : c.row_examples)
      EXPECT_EQ(map[static_cast<size_t>(v * 256 + 17)], row) << v;
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(map[static_cast<size_t>(v * 256 + 200)], std::nearbyint(v * 0.78125))
          << "row " << v;
    c.make(cols.data(), map.data());
    for (auto [u, col] : c.col_examples)
      EXPECT_EQ(map[static_cast<size_t>(99 * 256 + u)], col % 256) << u;
    for (int u = 0; u < 256; ++u) {
      const int want = std::min(319, static_cast<int>(std::nearbyint(u * c.col_scale)));
      ASSERT_EQ(map[static_cast<size_t>(5 * 256 + u)], want % 256) << "column " << u;
    }
  }
}

// --- A machine with the scene buffers -----------------------------------------------------------

// Mode 13h, the shared variables at their start, the buffers allocated: the texture map holds
// its column (u), the phong map shade 0, and IT row 0 maps a texel to itself, so a pixel shows
// the texture column it sampled.
struct FrameMachine {
  testing::VirtualMachine vm;
  FrameMachine() {
    ResetShared();
    SetMode();
    objframe::AllocateBuffers();
    auto it = std::make_unique<uint8_t[]>(kITBytes);
    for (int r = 0; r < kITRows; ++r)
      for (int c = 0; c < 256; ++c)
        it[static_cast<size_t>(r * 256 + c)] = static_cast<uint8_t>(r == 0 ? c : 255);
    objframe::SetIT(std::move(it));
    for (int i = 0; i < objframe::kMapBytes; ++i)
      objframe::state.TextureM[i] = static_cast<uint8_t>(i & 0xFF);
    objframe::state.TexSeg = objframe::state.TextureM;
    objframe::state.PhongSeg = objframe::state.PhongMap;
    shared.EyeDist = 400;
    objframe::state.Eyedist84 = 33600;
    shared.Alpha = shared.Beta = shared.Gamma = 0;
  }
  ~FrameMachine() { objframe::ReleaseBuffers(); }
};

void SetVertex(int i, int16_t x, int16_t y, int16_t z, int16_t nx = 0, int16_t ny = 0,
               int16_t nz = -100) {
  const auto k = static_cast<size_t>(i);
  shared.X[k] = x, shared.Y[k] = y, shared.Z[k] = z;
  shared.NX[k] = nx, shared.NY[k] = ny, shared.NZ[k] = nz;
}

// --- Projection ---------------------------------------------------------------------------------

TEST(ObjectFrameProjectionTest, DividesTruncatingWithTheUnsignedFactorAndWrapsTheSums) {
  FrameMachine m;
  // A zero rotation leaves even negative coordinates as they are.
  shared.NumOfVerts = 2;
  shared.MaxZ = 300;
  SetVertex(1, -100, -52, -20, -30, -40, -50);
  SetVertex(2, -100, -52, -20, -30, -40, -50);
  shared.UT[1] = 1234, shared.VT[1] = 4321;

  FrameView skull_view;  // the skull's rule: texture coordinates untouched
  objframe::TransformVertices(skull_view);
  EXPECT_EQ(shared.BX[1], 160 - 142);  // -40000 / 280 = -142.9, towards zero
  EXPECT_EQ(shared.BY[1], 100 - 62);   // -52 * 33600 / 100 = -17472, / 280 = -62.4 (a signed 33600
                                       // would flip the sign)
  EXPECT_EQ(shared.BZ[1], 280 + 300);
  EXPECT_EQ(shared.FNX[1], 98);
  EXPECT_EQ(shared.FNY[1], 88);
  EXPECT_EQ(shared.UT[1], 1234);
  EXPECT_EQ(shared.VT[1], 4321);
  EXPECT_FALSE(objframe::state.BehindEye[1]);

  FrameView drop_view;  // the drop's rule, with its offsets in 32 bits stored as 16
  drop_view.ox = 32767;
  drop_view.oy = -7;
  drop_view.dz = -180;
  drop_view.texture_from_normals = true;
  drop_view.ctx = 120;
  drop_view.cty = -7;
  objframe::TransformVertices(drop_view);
  EXPECT_EQ(shared.BX[1], static_cast<int16_t>(32767 + 160 - 400));  // -40000 / 100, wrapped
  EXPECT_EQ(shared.BY[1], -7 + 100 - 174);                           // -17472 / 100
  EXPECT_EQ(shared.BZ[1], 100 + 300);
  EXPECT_EQ(shared.UT[1], -30 + 128 + 120);
  EXPECT_EQ(shared.VT[1], -40 + 128 - 7);

  // The angles reach both rotations (point and normal).
  shared.Alpha = 64, shared.Beta = 10, shared.Gamma = 200;
  SetVertex(1, 70, -20, 30, 90, 10, -60);
  objframe::TransformVertices(skull_view);
  int16_t x = 70, y = -20, z = 30;
  RotateA(x, y, z, 64, 10, 200);
  EXPECT_EQ(shared.BZ[1], z + 300 + 300);
  EXPECT_EQ(shared.BX[1], 160 + x * 400 / (z + 300));
  int16_t nx = 90, ny = 10, nz = -60;
  RotateA(nx, ny, nz, 64, 10, 200);
  EXPECT_EQ(shared.FNX[1], nx + 128);
  EXPECT_EQ(shared.FNY[1], ny + 128);
}

TEST(ObjectFrameProjectionTest, TooManyVerticesIsARunTimeError) {
  FrameMachine m;
  shared.NumOfVerts = MaxNumVerts + 1;
  testing::ExpectRunTimeError([&] { objframe::TransformVertices(FrameView{}); }, kRangeCheckError);
}

// --- Visibility ---------------------------------------------------------------------------------

TEST(ObjectFrameVisibilityTest, CounterClockwiseOnTheScreenIsVisible) {
  struct Case {
    const char* what;
    int16_t xa, ya, xb, yb, xc, yc;
    bool visible;
  };
  const Case cases[] = {
      {"counter-clockwise (y down)", 0, 0, 0, 10, 10, 0, true},
      {"the same, clockwise", 0, 0, 10, 0, 0, 10, false},
      {"the same, turned round", 0, 10, 10, 0, 0, 0, true},
      {"on one line", 0, 0, 5, 5, 10, 10, false},
      {"two corners in one place", 3, 4, 3, 4, 50, 9, false},
      // 300 x 200 = 60000 does not fit 16 bits: the wrapped value -5536 hides the face.
      {"product wraps negative", 0, 0, 0, 200, 300, 0, false},
      // 200 x 200 - (-200) x 200 = 80000 wraps to 14464: still shown.
      {"difference wraps positive", 0, 0, -200, 200, 200, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(objframe::Facing(c.xa, c.ya, c.xb, c.yb, c.xc, c.yc) > 0, c.visible);
  }
  EXPECT_EQ(objframe::Facing(0, 0, 0, 10, 10, 0), 100);
  EXPECT_EQ(objframe::Facing(0, 0, 0, 200, 300, 0), -5536);
}

TEST(ObjectFrameVisibilityTest, KeysAreWrappedDepthSumsAndBadFacesAreRunTimeErrors) {
  FrameMachine m;
  shared.NumOfVerts = 4;
  for (int i = 1; i <= 4; ++i) objframe::state.BehindEye[static_cast<size_t>(i)] = false;
  shared.BX[1] = 0, shared.BY[1] = 0, shared.BZ[1] = 30000;
  shared.BX[2] = 0, shared.BY[2] = 10, shared.BZ[2] = 30000;
  shared.BX[3] = 10, shared.BY[3] = 0, shared.BZ[3] = 10000;
  shared.BX[4] = 10, shared.BY[4] = 10, shared.BZ[4] = 7;
  shared.NumOfFaces = 3;
  shared.Faces[1] = {1, 2, 3};  // visible
  shared.Faces[2] = {1, 3, 2};  // clockwise
  shared.Faces[3] = {2, 4, 3};  // visible
  objframe::SelectVisible();
  ASSERT_EQ(shared.NumVisible, 2);
  EXPECT_EQ(shared.Pind[1], 1);
  EXPECT_EQ(shared.PolyZ[1], static_cast<uint16_t>(70000));  // 70000 mod 65536
  EXPECT_EQ(shared.Pind[2], 3);
  EXPECT_EQ(shared.PolyZ[2], 40007);

  for (int16_t bad : {0, 5}) {
    shared.Faces[2] = {1, bad, 2};
    EXPECT_THROW(objframe::SelectVisible(), RuntimeError) << bad;
  }
}

// --- At and behind the eye ----------------------------------------------------------------------

TEST(ObjectFrameEyeTest, VerticesAtOrBehindTheEyeDropTheirFacesAndNothingDivides) {
  FrameMachine m;
  // A small pyramid, nose towards the eye; with a zero rotation its (even, negative)
  // coordinates stay exact: vertex depth = Z + MaxZ + dz.
  shared.NumOfVerts = 5;
  shared.MaxZ = 100;
  SetVertex(1, -30, -30, -10);
  SetVertex(2, -2, -30, -10);
  SetVertex(3, -2, -2, -10);
  SetVertex(4, -30, -2, -10);
  SetVertex(5, -16, -16, -100);  // the nose: depth 0 at dz = 0
  shared.NumOfFaces = 6;
  shared.Faces[1] = {1, 4, 2};  // the base, both halves facing the viewer
  shared.Faces[2] = {2, 4, 3};
  shared.Faces[3] = {1, 4, 5};  // the sides meet at the nose
  shared.Faces[4] = {2, 1, 5};
  shared.Faces[5] = {3, 2, 5};
  shared.Faces[6] = {4, 3, 5};
  FrameView far;
  far.dz = 800;
  objframe::TransformVertices(far);
  objframe::SelectVisible();
  ASSERT_EQ(shared.NumVisible, 6);

  // Sweep the pyramid from far away through the eye: every frame draws, no vertex divides by
  // a depth of 0 or less, the faces at the nose go as soon as it arrives, the page's spare bytes
  // stay 0 and (under AddressSanitizer) nothing outside the page or the arrays is touched.
  for (int32_t dz = 800; dz >= -300; dz -= 5) {
    FrameView view;
    view.dz = dz;
    ASSERT_NO_THROW(objframe::ObjectFrame(view)) << dz;
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(objframe::state.BehindEye[static_cast<size_t>(i)],
                shared.Z[static_cast<size_t>(i)] + 100 + dz <= 0)
          << "vertex " << i << " dz " << dz;
    for (int k = 1; k <= shared.NumVisible; ++k) {
      const auto& f = shared.Faces[shared.Pind[static_cast<size_t>(k)]];
      for (int16_t v : f) ASSERT_FALSE(objframe::state.BehindEye[static_cast<size_t>(v)]) << dz;
    }
    if (dz <= 0) {
      for (int k = 1; k <= shared.NumVisible; ++k)
        ASSERT_LE(shared.Pind[static_cast<size_t>(k)], 2) << dz;
    }
    if (dz <= -90) {
      ASSERT_EQ(shared.NumVisible, 0) << dz;
    }
    for (int s = 0; s < kPageSpare; ++s) ASSERT_EQ(shared.Screen2[kPageBytes + s], 0);
  }
  // At dz = 0 the nose sits exactly on the eye: it is held at the centre, not projected.
  FrameView at_eye;
  objframe::TransformVertices(at_eye);
  EXPECT_TRUE(objframe::state.BehindEye[5]);
  EXPECT_EQ(shared.BX[5], 160);
  EXPECT_EQ(shared.BY[5], 100);
  EXPECT_EQ(shared.BZ[5], 100);
  objframe::SelectVisible();
  EXPECT_EQ(shared.NumVisible, 2);
}

// --- Painting -----------------------------------------------------------------------------------

TEST(ObjectFrameDrawTest, PaintsFarthestFirstSoTheNearerFaceWins) {
  FrameMachine m;
  std::fill(shared.Screen2, shared.Screen2 + kPageBytes, uint8_t{7});
  // Two squares over the screen centre, the nearer one listed first; each face's texture
  // column tells whose it is.
  shared.NumOfVerts = 8;
  shared.MaxZ = 300;
  // Near: depth 200, columns 80..156, rows 33..97. Far: depth 298, columns -1..158 (through
  // the clipping path), rows -35..98.
  const int16_t near_z = -100, far_z = -2;
  SetVertex(1, -40, -40, near_z), SetVertex(2, -40, -2, near_z);
  SetVertex(3, -2, -2, near_z), SetVertex(4, -2, -40, near_z);
  SetVertex(5, -120, -120, far_z), SetVertex(6, -120, -2, far_z);
  SetVertex(7, -2, -2, far_z), SetVertex(8, -2, -120, far_z);
  for (int i = 1; i <= 4; ++i)
    shared.UT[static_cast<size_t>(i)] = 40, shared.VT[static_cast<size_t>(i)] = 0;
  for (int i = 5; i <= 8; ++i)
    shared.UT[static_cast<size_t>(i)] = 90, shared.VT[static_cast<size_t>(i)] = 0;
  shared.NumOfFaces = 4;
  shared.Faces[1] = {1, 2, 3}, shared.Faces[2] = {1, 3, 4};
  shared.Faces[3] = {5, 6, 7}, shared.Faces[4] = {5, 7, 8};
  objframe::ObjectFrame(FrameView{});
  ASSERT_EQ(shared.NumVisible, 4);
  EXPECT_EQ(shared.Pind[1] >= 3, true);  // a far face first
  EXPECT_GE(shared.PolyZ[1], shared.PolyZ[2]);
  EXPECT_GE(shared.PolyZ[2], shared.PolyZ[3]);
  EXPECT_GE(shared.PolyZ[3], shared.PolyZ[4]);
  // Where both squares lie the near one shows; where only the far one does, the far one; the
  // background elsewhere.
  EXPECT_EQ(shared.Screen2[90 * 320 + 150], 40);
  EXPECT_EQ(shared.Screen2[40 * 320 + 60], 90);
  EXPECT_EQ(shared.Screen2[0 * 320 + 0], 90);
  EXPECT_EQ(shared.Screen2[150 * 320 + 10], 7);
  EXPECT_EQ(shared.Screen2[90 * 320 + 250], 7);
}

}  // namespace
}  // namespace sf
