// The two vertex-normal variants over the shared object arrays.
#include "render/normals.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

// Nearest integer, an exact half to the even neighbour.
int16_t RoundEven(double v) { return static_cast<int16_t>(std::nearbyint(v)); }

void CheckCounts() {
  if (shared.NumOfVerts > MaxNumVerts || shared.NumOfFaces > MaxNumOfFaces)
    throw RuntimeError(kRangeCheckError, "range check error: vertex normals of " +
                                             std::to_string(shared.NumOfVerts) + " vertices and " +
                                             std::to_string(shared.NumOfFaces) +
                                             " faces, room for " + std::to_string(MaxNumVerts) +
                                             " and " + std::to_string(MaxNumOfFaces));
}

// The average of the normals of the faces that name vertex i (a face naming it twice counts
// once); false when no face names it.
bool AverageNormal(int16_t i, double& sx, double& sy, double& sz) {
  sx = sy = sz = 0;
  int n = 0;
  for (int j = 1; j <= shared.NumOfFaces; ++j) {
    const auto& f = shared.Faces[static_cast<std::size_t>(j)];
    if (f[0] != i && f[1] != i && f[2] != i) continue;
    sx += shared.FNX[static_cast<std::size_t>(j)];
    sy += shared.FNY[static_cast<std::size_t>(j)];
    sz += shared.FNZ[static_cast<std::size_t>(j)];
    ++n;
  }
  if (n == 0) return false;
  sx /= n;
  sy /= n;
  sz /= n;
  return true;
}

}  // namespace

void CalcVertexNormals() {
  CheckCounts();
  for (int16_t i = 1; i <= shared.NumOfVerts; ++i) {
    double sx, sy, sz;
    if (!AverageNormal(i, sx, sy, sz)) continue;
    const double L = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (L == 0) continue;
    const auto k = static_cast<std::size_t>(i);
    shared.NX[k] = RoundEven(sx / L * 127);
    shared.NY[k] = RoundEven(sy / L * 127);
    shared.NZ[k] = RoundEven(sz / L * 127);
  }
}

void CalcNormals() {
  CheckCounts();
  for (int16_t i = 1; i <= shared.NumOfVerts; ++i) {
    double sx, sy, sz;
    if (!AverageNormal(i, sx, sy, sz)) continue;
    const double L = std::nearbyint(std::sqrt(sx * sx + sy * sy + sz * sz));
    if (L == 0) continue;
    const auto k = static_cast<std::size_t>(i);
    shared.NX[k] = RoundEven(sx * 120 / L);
    shared.NY[k] = RoundEven(sy * 120 / L);
    shared.NZ[k] = RoundEven(sz * 120 / L);
  }
}

}  // namespace sf
