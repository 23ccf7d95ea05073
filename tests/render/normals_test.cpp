// The two vertex-normal variants: the averaging over the faces that share a vertex, the length
// each variant normalises by and scales to, rounding halves to even, and the vertices that keep
// their previous normal.
#include "render/normals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "globalva.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"

namespace sf {
namespace {

using Normal = std::array<int16_t, 3>;

struct FaceSpec {
  std::array<int16_t, 3> verts;  // 1-based, as in memory
  Normal normal;
};

constexpr int16_t kOld = 77;  // a previous normal component

// Loads the faces over `verts` vertices, with every vertex normal set to (kOld, kOld, kOld).
void Object(int16_t verts, const std::vector<FaceSpec>& faces) {
  ResetShared();
  shared.NumOfVerts = verts;
  shared.NumOfFaces = static_cast<int16_t>(faces.size());
  for (size_t j = 0; j < faces.size(); ++j) {
    shared.Faces[j + 1] = faces[j].verts;
    shared.FNX[j + 1] = faces[j].normal[0];
    shared.FNY[j + 1] = faces[j].normal[1];
    shared.FNZ[j + 1] = faces[j].normal[2];
  }
  shared.NX.fill(kOld);
  shared.NY.fill(kOld);
  shared.NZ.fill(kOld);
}

Normal Of(int i) {
  return {shared.NX[static_cast<size_t>(i)], shared.NY[static_cast<size_t>(i)],
          shared.NZ[static_cast<size_t>(i)]};
}

TEST(VertexNormalsTest, BothVariants) {
  struct Case {
    const char* name;
    int16_t verts;
    std::vector<FaceSpec> faces;
    int vertex;
    Normal skull;  // CalcVertexNormals
    Normal drop;   // CalcNormals
  };
  const Normal old{kOld, kOld, kOld};
  const Case cases[] = {
      // The average (50, 0, 50) has length 70.71: 50 / 70.71 * 127 = 89.8; the drop variant
      // divides by the rounded length 71: 50 * 120 / 71 = 84.5.
      {"two faces",
       3,
       {{{1, 2, 3}, {0, 0, 100}}, {{3, 2, 1}, {100, 0, 0}}},
       1,
       {90, 0, 90},
       {85, 0, 85}},
      // A face that names the vertex twice counts once.
      {"named twice",
       3,
       {{{1, 1, 2}, {0, 0, 100}}, {{1, 2, 3}, {100, 0, 0}}},
       1,
       {90, 0, 90},
       {85, 0, 85}},
      // Only the faces that name the vertex count.
      {"other faces",
       4,
       {{{1, 2, 3}, {0, -100, 0}}, {{2, 3, 4}, {100, 0, 0}}},
       1,
       {0, -127, 0},
       {0, -120, 0}},
      // Length 48.01 rounds to 48: 1 * 120 / 48 = 2.5, which goes to the even 2.
      {"half to even", 3, {{{1, 2, 3}, {1, 48, 0}}}, 2, {3, 127, 0}, {2, 120, 0}},
      // (1, 1, 0): the drop variant's length rounds from 1.41 down to 1.
      {"rounded length", 3, {{{1, 2, 3}, {1, 1, 0}}}, 3, {90, 90, 0}, {120, 120, 0}},
      // Average (0, 0, 0.5): the drop length rounds (half to even) to 0 and the vertex keeps its
      // normal; the skull variant still has a direction.
      {"drop length 0", 3, {{{1, 2, 3}, {0, 0, 1}}, {{1, 2, 3}, {0, 0, 0}}}, 1, {0, 0, 127}, old},
      {"zero average", 3, {{{1, 2, 3}, {0, 0, 100}}, {{1, 2, 3}, {0, 0, -100}}}, 1, old, old},
      {"on no face", 4, {{{1, 2, 3}, {0, 0, 100}}}, 4, old, old},
  };
  for (const Case& c : cases) {
    Object(c.verts, c.faces);
    CalcVertexNormals();
    EXPECT_EQ(Of(c.vertex), c.skull) << c.name << ", skull";
    Object(c.verts, c.faces);
    CalcNormals();
    EXPECT_EQ(Of(c.vertex), c.drop) << c.name << ", drop";
  }
}

TEST(VertexNormalsTest, OnlyVerticesOfTheObjectAreWritten) {
  Object(2, {{{1, 2, 3}, {0, 0, 100}}});
  CalcNormals();
  EXPECT_EQ(Of(2), (Normal{0, 0, 120}));
  EXPECT_EQ(Of(3), (Normal{kOld, kOld, kOld}));
}

TEST(VertexNormalsTest, CountsBeyondTheArraysAreARangeError) {
  for (auto calc : {&CalcVertexNormals, &CalcNormals}) {
    Object(MaxNumVerts + 1, {});
    testing::ExpectRunTimeError([&] { calc(); }, 201);
  }
}

}  // namespace
}  // namespace sf
