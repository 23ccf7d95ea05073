// The torus mesh: the three face lists (cells, closure, winding), the faces around each vertex,
// and the normal pass (face normals in 16 bits, vertex normals of length 125, the examples).
#include "scenes/torus_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "globalva.h"
#include "scenes/torus.h"

namespace sf {
namespace {

using torus::kNumFaces;
using torus::kNumVerts;
using torus::P;
using torus::Q;
using torus::state;

// How many faces of the current list name vertex i, counted straight from Faces.
int FacesOf(int i) {
  int n = 0;
  for (int f = 1; f <= kNumFaces; ++f) {
    const auto& face = shared.Faces[static_cast<size_t>(f)];
    if (face[0] == i || face[1] == i || face[2] == i) ++n;
  }
  return n;
}

void Build(void (*list)()) {
  ResetShared();
  state.UsedVert.fill({});
  list();
}

TEST(TorusFaceListsTest, CellsNameTheDocumentedCorners) {
  struct Case {
    const char* list;
    void (*make)();
    int h, v;
    std::array<int16_t, 3> first, second;
  };
  const Case cases[] = {
      {"sheet",
       torus::MakeSheetFaces,
       0,
       0,
       {P(0, 0), P(1, 0), P(0, 1)},
       {P(1, 0), P(1, 1), P(0, 1)}},
      {"sheet",
       torus::MakeSheetFaces,
       15,
       9,
       {P(15, 9), P(16, 9), P(15, 10)},
       {P(16, 9), P(16, 10), P(15, 10)}},
      {"tube",
       torus::MakeTubeFaces,
       3,
       9,
       {P(3, 9), P(4, 9), P(3, 0)},
       {P(4, 9), P(4, 0), P(3, 0)}},
      {"tube",
       torus::MakeTubeFaces,
       0,
       4,
       {P(0, 4), P(1, 4), P(0, 5)},
       {P(1, 4), P(1, 5), P(0, 5)}},
      {"torus",
       torus::MakeTorusFaces,
       15,
       9,
       {Q(16, 9), Q(15, 10), Q(15, 9)},
       {Q(16, 9), Q(16, 10), Q(15, 10)}},
      {"torus",
       torus::MakeTorusFaces,
       2,
       3,
       {Q(3, 3), Q(2, 4), Q(2, 3)},
       {Q(3, 3), Q(3, 4), Q(2, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << " cell " << c.h << "," << c.v);
    Build(c.make);
    const int f = 20 * c.h + 2 * c.v + 1;
    EXPECT_EQ(shared.Faces[static_cast<size_t>(f)], c.first);
    EXPECT_EQ(shared.Faces[static_cast<size_t>(f + 1)], c.second);
  }
  // The torus grid wraps: segment 16 is segment 0, ring point 10 is ring point 0.
  EXPECT_EQ(Q(16, 9), 10);
  EXPECT_EQ(Q(15, 10), 151);
  EXPECT_EQ(P(16, 10), 187);
}

TEST(TorusFaceListsTest, FacesPerVertexAsTheGridsSay) {
  // The sheet: six around inner vertices, one at two corners, two at the other two, three on
  // the edges between.
  Build(torus::MakeSheetFaces);
  for (int c = 0; c <= 16; ++c)
    for (int r = 0; r <= 10; ++r) {
      const bool edge_c = c == 0 || c == 16, edge_r = r == 0 || r == 10;
      int want = 6;
      if (edge_c && edge_r)
        want = (c == 0) == (r == 0) ? 1 : 2;
      else if (edge_c || edge_r)
        want = 3;
      ASSERT_EQ(FacesOf(P(c, r)), want) << "sheet P(" << c << "," << r << ")";
    }
  EXPECT_EQ(FacesOf(P(0, 0)), 1);
  EXPECT_EQ(FacesOf(P(16, 10)), 1);
  EXPECT_EQ(FacesOf(P(0, 10)), 2);
  EXPECT_EQ(FacesOf(P(16, 0)), 2);

  // The tube: closed around, open at the ends, row 10 unused.
  Build(torus::MakeTubeFaces);
  for (int c = 0; c <= 16; ++c) {
    for (int r = 0; r <= 9; ++r)
      ASSERT_EQ(FacesOf(P(c, r)), c == 0 || c == 16 ? 3 : 6) << "tube P(" << c << "," << r << ")";
    ASSERT_EQ(FacesOf(P(c, 10)), 0) << "tube P(" << c << ",10)";
  }

  // The torus: six everywhere on the grid, nothing beyond it.
  Build(torus::MakeTorusFaces);
  for (int i = 1; i <= kNumVerts; ++i) ASSERT_EQ(FacesOf(i), i <= 160 ? 6 : 0) << "vertex " << i;
}

TEST(TorusFaceListsTest, EveryEdgeOfAClosedListHasTwoFacesOfOppositeDirection) {
  // Same winding everywhere: each directed edge occurs once and its reverse once (the torus),
  // or at most once (the open lists).
  struct Case {
    const char* list;
    void (*make)();
    bool closed;
  };
  for (const Case& c :
       {Case{"sheet", torus::MakeSheetFaces, false}, Case{"tube", torus::MakeTubeFaces, false},
        Case{"torus", torus::MakeTorusFaces, true}}) {
    SCOPED_TRACE(c.list);
    Build(c.make);
    std::set<std::pair<int, int>> edges;
    for (int f = 1; f <= kNumFaces; ++f) {
      const auto& face = shared.Faces[static_cast<size_t>(f)];
      for (int k = 0; k < 3; ++k) {
        const std::pair<int, int> e{face[k], face[(k + 1) % 3]};
        ASSERT_TRUE(edges.insert(e).second) << "directed edge twice, face " << f;
      }
    }
    if (c.closed) {
      for (const auto& [a, b] : edges) ASSERT_TRUE(edges.count({b, a})) << a << "->" << b;
    }
  }
}

TEST(UsedVertTest, ListsTheFacesInOrderAndKeepsALeftoverForUnusedVertices) {
  Build(torus::MakeSheetFaces);
  // P(1, 1) = 13 lies in cells (0,0), (0,1), (1,0), (1,1): faces 2, 3, 4, 21, 22, 23.
  const std::array<uint16_t, 8> inner = {0, 2, 3, 4, 21, 22, 23, 6};
  EXPECT_EQ(state.UsedVert[13], inner);
  const std::array<uint16_t, 8> corner = {0, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(state.UsedVert[1], corner);
  for (int i = 1; i <= kNumVerts; ++i) {
    const auto& row = state.UsedVert[static_cast<size_t>(i)];
    ASSERT_EQ(row[7], FacesOf(i));
    for (int k = 2; k <= row[7]; ++k) ASSERT_LT(row[k - 1], row[k]) << "vertex " << i;
  }
  // The tube after the sheet: row 10 is in no face, counts 1 and keeps the sheet's word 1.
  const uint16_t before = state.UsedVert[P(5, 10)][1];
  torus::MakeTubeFaces();
  EXPECT_EQ(state.UsedVert[P(5, 10)][7], 1);
  EXPECT_EQ(state.UsedVert[P(5, 10)][1], before);
  EXPECT_NE(before, 0);
  // The torus after the tube: vertices 161..187 likewise.
  const uint16_t word1 = state.UsedVert[170][1];
  torus::MakeTorusFaces();
  EXPECT_EQ(state.UsedVert[170][7], 1);
  EXPECT_EQ(state.UsedVert[170][1], word1);
  EXPECT_EQ(state.UsedVert[160][7], 6);
}

// Face 1 = (1, 2, 3) with vertex 1 at the origin; vertex 1 averages face 1 alone.
struct NormalCase {
  const char* what;
  std::array<int16_t, 3> b, c;  // positions of vertices 2 and 3
  std::array<int16_t, 3> want;  // the normal of vertex 1
};

TEST(TorusNormalsTest, ExamplesOfLengthAndRounding) {
  const NormalCase cases[] = {
      // b = (128, 0, 0), c = (0, 128, 0): normal (0, 0, 16384) -> (0, 0, 125).
      {"16384", {128, 0, 0}, {0, 128, 0}, {0, 0, 125}},
      // (0, 0, 16128) -> 124, since ISqrt(16128^2) = 16129.
      {"16128", {128, 0, 0}, {0, 126, 0}, {0, 0, 124}},
      // (10000, 0, 0): the perfect square is reached from above, L = 10001, 124.98 -> 124.
      {"x", {0, 100, 0}, {0, 0, 100}, {124, 0, 0}},
      // (0, -10000, 10000): L = 14143, 88.38 truncated towards zero on both sides.
      {"slant", {100, 0, 0}, {0, 100, 100}, {0, -88, 88}},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetShared();
    state.UsedVert.fill({});
    for (int f = 1; f <= kNumFaces; ++f) shared.Faces[static_cast<size_t>(f)] = {1, 1, 1};
    shared.Faces[1] = {1, 2, 3};
    state.UsedVert[1] = {0, 1, 0, 0, 0, 0, 0, 1};
    shared.BX[2] = c.b[0], shared.BY[2] = c.b[1], shared.BZ[2] = c.b[2];
    shared.BX[3] = c.c[0], shared.BY[3] = c.c[1], shared.BZ[3] = c.c[2];
    torus::CalcNormals();
    EXPECT_EQ(shared.NX[1], c.want[0]);
    EXPECT_EQ(shared.NY[1], c.want[1]);
    EXPECT_EQ(shared.NZ[1], c.want[2]);
  }
}

TEST(TorusNormalsTest, AveragesTruncateAndAZeroAverageKeepsThePreviousNormal) {
  ResetShared();
  state.UsedVert.fill({});
  for (int f = 1; f <= kNumFaces; ++f) shared.Faces[static_cast<size_t>(f)] = {4, 4, 4};
  // Face 1: normal (0, 0, 16384); face 2: normal (0, 0, -16384). Vertex 1 averages both.
  shared.Faces[1] = {1, 2, 3};
  shared.Faces[2] = {1, 3, 2};
  shared.BX[2] = 128;
  shared.BY[3] = 128;
  state.UsedVert[1] = {0, 1, 2, 0, 0, 0, 0, 2};
  // Vertex 5 averages face 1 and a flat face 3: (0, 0, 8192) -> (0, 0, 125).
  state.UsedVert[5] = {0, 1, 3, 0, 0, 0, 0, 2};
  shared.NX[1] = 7, shared.NY[1] = 8, shared.NZ[1] = 9;
  torus::CalcNormals();
  EXPECT_EQ(shared.FNZ[1], 16384);
  EXPECT_EQ(shared.FNZ[2], -16384);
  EXPECT_EQ(shared.FNX[3], 0);
  EXPECT_EQ(shared.NX[1], 7);
  EXPECT_EQ(shared.NY[1], 8);
  EXPECT_EQ(shared.NZ[1], 9);
  EXPECT_EQ(shared.NZ[5], 125);
}

TEST(TorusNormalsTest, FaceNormalsWrapAt16Bits) {
  ResetShared();
  state.UsedVert.fill({});
  for (int f = 1; f <= kNumFaces; ++f) shared.Faces[static_cast<size_t>(f)] = {4, 4, 4};
  shared.Faces[1] = {1, 2, 3};
  // Edges (20300, 0, 0) and (0, 300, 0): the true z of 6090000 wraps to its low 16 bits.
  shared.BX[1] = -20000;
  shared.BX[2] = 300;
  shared.BX[3] = -20000;
  shared.BY[3] = 300;
  torus::CalcNormals();
  EXPECT_EQ(shared.FNZ[1], static_cast<int16_t>(20300 * 300));
  EXPECT_EQ(shared.FNX[1], 0);
}

TEST(TorusNormalsTest, TheFlatSheetUnrotatedSamplesTheTextureCentre) {
  ResetShared();
  torus::MakeSheetFaces();
  for (int c = 0; c <= 16; ++c)
    for (int r = 0; r <= 10; ++r) {
      shared.BX[P(c, r)] = static_cast<int16_t>((c - 8) * 128);
      shared.BY[P(c, r)] = static_cast<int16_t>((r - 5) * 128);
      shared.BZ[P(c, r)] = -128;
    }
  torus::CalcNormals();
  for (int f = 1; f <= kNumFaces; ++f) {
    ASSERT_EQ(shared.FNX[f], 0);
    ASSERT_EQ(shared.FNY[f], 0);
    ASSERT_GT(shared.FNZ[f], 0) << "face " << f;
  }
  for (int i = 1; i <= kNumVerts; ++i) {
    ASSERT_EQ(shared.NX[i], 0);
    ASSERT_EQ(shared.NY[i], 0);
    ASSERT_EQ(shared.NZ[i], 125);
  }
}

}  // namespace
}  // namespace sf
