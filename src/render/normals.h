// Vertex normals of the phong scenes: every vertex gets the average of the stored normals of
// the triangles that share it, scaled to a fixed length. Two variants, one per scene, that
// differ in how the length is taken and in the length of the result. Both run once, at a
// scene's set-up, in floating point.
#pragma once

namespace sf {

// Skull scene: NX, NY, NZ of vertices 1..NumOfVerts := the average face normal (FNX, FNY,
// FNZ over Faces 1..NumOfFaces) divided by its length and times 127, rounded (halves to even).
// A vertex on no face, or whose average has length 0, keeps its previous normal. Counts beyond
// the array capacities are run-time error 201.
void CalcVertexNormals();

// Drop scene: as CalcVertexNormals, but the length L is first rounded to an integer and the
// result is round(average * 120 / L). A vertex whose L rounds to 0 keeps its previous normal.
void CalcNormals();

}  // namespace sf
