// The torus scene's mesh: the sheet grid (17 columns x 11 rows) and the torus grid (16 segments
// x 10 ring points) over the shared vertex arrays, the three face lists the scene switches
// between as the sheet becomes a tube and then a torus, the table of the faces around every
// vertex, and the per-frame normal pass that turns the rotated positions into face normals and
// vertex normals of length about 125 in integer arithmetic.
#pragma once

#include <array>
#include <cstdint>

namespace sf::torus {

constexpr int kColumns = 17;                            // sheet columns c = 0..16, along x
constexpr int kRows = 11;                               // sheet rows r = 0..10, along y
constexpr int kSegments = 16;                           // torus segments h
constexpr int kRingPoints = 10;                         // points per ring v
constexpr int kNumVerts = kColumns * kRows;             // 187, vertices 1..187
constexpr int kNumFaces = 2 * kSegments * kRingPoints;  // 320, faces 1..320
constexpr int kMaxFacesPerVert = 6;  // no vertex of these meshes lies in more faces
constexpr int kNormalLength = 125;   // length of the vertex normals

// Vertex number of sheet column c, row r.
constexpr int16_t P(int c, int r) { return static_cast<int16_t>(c * kRows + r + 1); }
// Vertex number of torus segment h, ring point v; both wrap.
constexpr int16_t Q(int h, int v) {
  return static_cast<int16_t>((h % kSegments) * kRingPoints + (v % kRingPoints) + 1);
}

// Each writes Faces[1..320] (two faces per cell (h, v), h = 0..15, v = 0..9, faces
// 20h + 2v + 1 and 20h + 2v + 2) and rebuilds UsedVert. All three have the same winding.
void MakeSheetFaces();  // the flat sheet, open on all four sides
void MakeTubeFaces();   // row 9 joined to row 0, row 10 unused, the ends open
void MakeTorusFaces();  // the torus grid, closed both ways; vertices 161..187 unused

// Rebuilds UsedVert from Faces[1..320] by a plain scan of every face for every vertex.
void MakeUsedVert();

// Face normals FNX, FNY, FNZ of faces 1..320 from the rotated positions BX, BY, BZ (16-bit
// cross products, wrapping), then the vertex normals NX, NY, NZ of vertices 1..187: the
// average of the normals of the faces around the vertex, scaled to length 125. A vertex whose
// average has length 0 keeps its previous normal.
void CalcNormals();

}  // namespace sf::torus
