// The torus scene's face lists, vertex face table and normal pass.
#include "scenes/torus_mesh.h"

#include "globalva.h"
#include "render/math3d.h"
#include "scenes/torus.h"

namespace sf::torus {

namespace {

void SetFace(int f, int16_t a, int16_t b, int16_t c) {
  shared.Faces[static_cast<size_t>(f)] = {a, b, c};
}

// Face numbers of cell (h, v).
int FirstFace(int h, int v) { return 20 * h + 2 * v + 1; }

}  // namespace

void MakeSheetFaces() {
  for (int h = 0; h < kSegments; ++h)
    for (int v = 0; v < kRingPoints; ++v) {
      SetFace(FirstFace(h, v), P(h, v), P(h + 1, v), P(h, v + 1));
      SetFace(FirstFace(h, v) + 1, P(h + 1, v), P(h + 1, v + 1), P(h, v + 1));
    }
  MakeUsedVert();
}

void MakeTubeFaces() {
  for (int h = 0; h < kSegments; ++h)
    for (int v = 0; v < kRingPoints; ++v) {
      const int w = (v + 1) % kRingPoints;
      SetFace(FirstFace(h, v), P(h, v), P(h + 1, v), P(h, w));
      SetFace(FirstFace(h, v) + 1, P(h + 1, v), P(h + 1, w), P(h, w));
    }
  MakeUsedVert();
}

void MakeTorusFaces() {
  for (int h = 0; h < kSegments; ++h)
    for (int v = 0; v < kRingPoints; ++v) {
      // The corners named in a rotated order, so the winding matches the other two lists.
      SetFace(FirstFace(h, v), Q(h + 1, v), Q(h, v + 1), Q(h, v));
      SetFace(FirstFace(h, v) + 1, Q(h + 1, v), Q(h + 1, v + 1), Q(h, v + 1));
    }
  MakeUsedVert();
}

void MakeUsedVert() {
  for (int i = 1; i <= kNumVerts; ++i) {
    std::array<uint16_t, 8>& row = state.UsedVert[static_cast<size_t>(i)];
    int n = 0;
    for (int j = 1; j <= kNumFaces; ++j) {
      const auto& f = shared.Faces[static_cast<size_t>(j)];
      if (f[0] == i || f[1] == i || f[2] == i) {
        // Never more than six with these lists; the limit keeps a seventh inside the row.
        if (n < kMaxFacesPerVert) ++n;
        row[static_cast<size_t>(n)] = static_cast<uint16_t>(j);
      }
    }
    // A vertex in no face is averaged over the one face word 1 still names, so that the
    // normal pass never divides by a count of 0; its normal is never shown.
    row[7] = static_cast<uint16_t>(n == 0 ? 1 : n);
  }
}

void CalcNormals() {
  for (int f = 1; f <= kNumFaces; ++f) {
    const auto& face = shared.Faces[static_cast<size_t>(f)];
    const size_t a = static_cast<size_t>(face[0]);
    const size_t b = static_cast<size_t>(face[1]);
    const size_t c = static_cast<size_t>(face[2]);
    // 16-bit differences and products, wrapping: with this scene's faces the true values fit.
    const int16_t x1 = static_cast<int16_t>(shared.BX[b] - shared.BX[a]);
    const int16_t y1 = static_cast<int16_t>(shared.BY[b] - shared.BY[a]);
    const int16_t z1 = static_cast<int16_t>(shared.BZ[b] - shared.BZ[a]);
    const int16_t x2 = static_cast<int16_t>(shared.BX[c] - shared.BX[a]);
    const int16_t y2 = static_cast<int16_t>(shared.BY[c] - shared.BY[a]);
    const int16_t z2 = static_cast<int16_t>(shared.BZ[c] - shared.BZ[a]);
    shared.FNX[static_cast<size_t>(f)] = static_cast<int16_t>(y1 * z2 - z1 * y2);
    shared.FNY[static_cast<size_t>(f)] = static_cast<int16_t>(z1 * x2 - x1 * z2);
    shared.FNZ[static_cast<size_t>(f)] = static_cast<int16_t>(x1 * y2 - y1 * x2);
  }
  for (int i = 1; i <= kNumVerts; ++i) {
    const std::array<uint16_t, 8>& row = state.UsedVert[static_cast<size_t>(i)];
    const int32_t n = row[7];
    if (n == 0) continue;  // no table built yet
    int32_t sx = 0, sy = 0, sz = 0;
    for (int k = 1; k <= n && k <= kMaxFacesPerVert; ++k) {
      const size_t f = row[static_cast<size_t>(k)];
      sx += shared.FNX[f];
      sy += shared.FNY[f];
      sz += shared.FNZ[f];
    }
    sx /= n;
    sy /= n;
    sz /= n;
    // The sum of squares is a 32-bit value and wraps like one.
    const int32_t sq =
        static_cast<int32_t>(static_cast<uint32_t>(sx * sx) + static_cast<uint32_t>(sy * sy) +
                             static_cast<uint32_t>(sz * sz));
    if (sq <= 0) continue;  // no length: the vertex keeps its previous normal
    const int32_t L = ISqrt(sq);
    if (L == 0) continue;
    shared.NX[static_cast<size_t>(i)] = static_cast<int16_t>(sx * kNormalLength / L);
    shared.NY[static_cast<size_t>(i)] = static_cast<int16_t>(sy * kNormalLength / L);
    shared.NZ[static_cast<size_t>(i)] = static_cast<int16_t>(sz * kNormalLength / L);
  }
}

}  // namespace sf::torus
