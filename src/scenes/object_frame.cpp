// The object frame of the phong scenes, the scene buffers and the map sampling.
#include "scenes/object_frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "archive/archive.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/object.h"
#include "render/phong.h"
#include "render/row_bands.h"
#include "render/sort.h"

namespace sf::objframe {

State state;

namespace {

constexpr int kPageWidth = 320;
constexpr int kPageHeight = 200;

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(v); }

// round(num / den) for num >= 0, den > 0, an exact half to the even neighbour.
int NearestEven(int num, int den) {
  const int whole = num / den, rest = num % den;
  if (2 * rest > den || (2 * rest == den && whole % 2 == 1)) return whole + 1;
  return whole;
}

[[noreturn]] void RangeError(const std::string& what) {
  throw RuntimeError(kRangeCheckError, "range check error: " + what);
}

}  // namespace

void AllocateBuffers() {
  ReleaseBuffers();
  state.texture_block = std::make_unique<uint8_t[]>(kMapBytes);
  state.phong_block = std::make_unique<uint8_t[]>(kMapBytes);
  state.backg_block = std::make_unique<uint8_t[]>(kPageBytes);
  state.TextureM = state.texture_block.get();
  state.PhongMap = state.phong_block.get();
  state.BackG = state.backg_block.get();
}

void LoadLightMap(void (*make_map)(const uint8_t* page, uint8_t* map)) {
  const ArcEntry light = LookUp("screen03.pcx");
  LoadPcx(arcname(), shared.Screen2, light.offs, light.orgsize,
          shared.TPal);  // the light picture in the work page
  make_map(shared.Screen2, state.PhongMap);
  state.TexSeg = state.TextureM;
  state.PhongSeg = state.PhongMap;
}

void SetIT(std::unique_ptr<uint8_t[]> table) {
  state.it_block = std::move(table);
  state.IT = state.it_block.get();
}

namespace {

// `p`, which pointed into one of the buffers of `from` (or nowhere), at the same place in `to`'s.
template <typename T>
T* rebased(T* p, const State& from, const State& to) {
  if (p == nullptr) return nullptr;
  const struct {
    const std::unique_ptr<uint8_t[]>& from;
    const std::unique_ptr<uint8_t[]>& to;
    size_t n;
  } blocks[] = {{from.texture_block, to.texture_block, kMapBytes},
                {from.phong_block, to.phong_block, kMapBytes},
                {from.backg_block, to.backg_block, kPageBytes},
                {from.it_block, to.it_block, kITBytes}};
  const auto* at = reinterpret_cast<const uint8_t*>(p);
  for (const auto& b : blocks)
    if (b.from && at >= b.from.get() && at < b.from.get() + b.n)
      return reinterpret_cast<T*>(b.to.get() + (at - b.from.get()));
  return p;
}

}  // namespace

void CopyState(const State& from, State& to) {
  to.Eyedist84 = from.Eyedist84;
  to.BehindEye = from.BehindEye;
  to.texture_block = CopyBlock(from.texture_block, kMapBytes);
  to.phong_block = CopyBlock(from.phong_block, kMapBytes);
  to.backg_block = CopyBlock(from.backg_block, kPageBytes);
  to.it_block = CopyBlock(from.it_block, kITBytes);
  to.TextureM = rebased(from.TextureM, from, to);
  to.PhongMap = rebased(from.PhongMap, from, to);
  to.BackG = rebased(from.BackG, from, to);
  to.IT = rebased(from.IT, from, to);
  to.TexSeg = rebased(from.TexSeg, from, to);
  to.PhongSeg = rebased(from.PhongSeg, from, to);
}

void PlaceEye(uint16_t eye_dist, int16_t depth_factor) {
  shared.EyeDist = eye_dist;
  shared.MaxZ = static_cast<int16_t>(depth_factor * shared.MaxZ);
  state.Eyedist84 = static_cast<uint16_t>(shared.EyeDist * 84);
}

void ReleaseBuffers() {
  state.TextureM = state.PhongMap = state.BackG = state.IT = nullptr;
  state.TexSeg = state.PhongSeg = nullptr;
  state.texture_block.reset();
  state.phong_block.reset();
  state.backg_block.reset();
  state.it_block.reset();
}

void SampleMap(const uint8_t* page, uint8_t* map, int ColNum, int ColDen, int RowNum, int RowDen) {
  // The drop scene's column rule, u / 0.796875, reaches 320 at u = 255, one past the row's last
  // column (and past the page on the last row): the column is held at 319.
  int col[256];
  for (int u = 0; u < 256; ++u) col[u] = std::min(NearestEven(u * ColNum, ColDen), kPageWidth - 1);
  for (int v = 0; v < 256; ++v) {
    const int row = std::min(NearestEven(v * RowNum, RowDen), kPageHeight - 1);
    const uint8_t* src = page + row * kPageWidth;
    uint8_t* dst = map + v * 256;
    for (int u = 0; u < 256; ++u) dst[u] = src[col[u]];
  }
}

void TransformVertices(const FrameView& view) {
  if (shared.NumOfVerts > MaxNumVerts)
    RangeError(std::to_string(shared.NumOfVerts) + " vertices, room for " +
               std::to_string(MaxNumVerts));
  const int n = shared.NumOfVerts;
  if (n < 1) return;
  // All vertices and normals turn by the same angles: the table entries are looked up once,
  // and the turns are done for all points before the projections.
  const Rotation turn = RotationOf(shared.Alpha, shared.Beta, shared.Gamma);
  alignas(16) std::array<int16_t, MaxNumVerts> px, py, pz, nx, ny, nz;
  RotateAll(turn, &shared.X[1], &shared.Y[1], &shared.Z[1], n, px.data(), py.data(), pz.data());
  RotateAll(turn, &shared.NX[1], &shared.NY[1], &shared.NZ[1], n, nx.data(), ny.data(), nz.data());
  const int32_t eye = shared.EyeDist;     // zero-extended
  const int32_t eye84 = state.Eyedist84;  // zero-extended: 33600 stays positive
  for (int v = 1; v <= n; ++v) {
    const auto i = static_cast<size_t>(v);
    const auto k = static_cast<size_t>(v - 1);
    const int16_t zt = Wrap16(pz[k] + shared.MaxZ + view.dz);
    if (zt <= 0) {
      // At or behind the eye the quotient would divide by zero or mirror the point: the vertex
      // gets no projection, and its triangles are left out (SelectVisible).
      state.BehindEye[i] = true;
      shared.BX[i] = Wrap16(view.ox + kCentreX);
      shared.BY[i] = Wrap16(view.oy + kCentreY);
    } else {
      state.BehindEye[i] = false;
      shared.BX[i] = Wrap16(view.ox + kCentreX + px[k] * eye / zt);  // truncating division
      shared.BY[i] = Wrap16(view.oy + kCentreY + py[k] * eye84 / 100 / zt);
    }
    shared.BZ[i] = Wrap16(zt + shared.MaxZ);

    shared.FNX[i] = Wrap16(nx[k] + kMapCentre);
    shared.FNY[i] = Wrap16(ny[k] + kMapCentre);
    if (view.texture_from_normals) {
      shared.UT[i] = Wrap16(nx[k] + kMapCentre + view.ctx);
      shared.VT[i] = Wrap16(ny[k] + kMapCentre + view.cty);
    }
  }
  // The point handed to the rotation last: the last vertex's normal, turned.
  const auto last = static_cast<size_t>(n - 1);
  shared.XT1 = nx[last];
  shared.YT1 = ny[last];
  shared.ZT1 = nz[last];
}

int16_t Facing(int16_t xa, int16_t ya, int16_t xb, int16_t yb, int16_t xc, int16_t yc) {
  const int16_t p1 = Wrap16(Wrap16(xc - xa) * Wrap16(yb - ya));
  const int16_t p2 = Wrap16(Wrap16(xb - xa) * Wrap16(yc - ya));
  return Wrap16(p1 - p2);
}

void SelectVisible() {
  if (shared.NumOfFaces > MaxNumOfFaces)
    RangeError(std::to_string(shared.NumOfFaces) + " faces, room for " +
               std::to_string(MaxNumOfFaces));
  const int verts = std::min<int>(shared.NumOfVerts, MaxNumVerts);
  const int faces = shared.NumOfFaces;
  // The count is kept in a register and stored once: the stores to the lists could otherwise
  // reach it, so the compiler would store and reload it for every face.
  int shown = 0;
  for (int j = 1; j <= faces; ++j) {
    const auto& f = shared.Faces[static_cast<size_t>(j)];
    // One test for the three numbers: v - 1 taken unsigned is below verts for 1..verts only.
    const auto outside = [verts](int16_t v) {
      return static_cast<unsigned>(v - 1) >= unsigned(verts);
    };
    if (outside(f[0]) || outside(f[1]) || outside(f[2])) {
      const int16_t v = outside(f[0]) ? f[0] : outside(f[1]) ? f[1] : f[2];
      shared.NumVisible = static_cast<int16_t>(shown);
      RangeError("face " + std::to_string(j) + " names vertex " + std::to_string(v) + " of " +
                 std::to_string(verts));
    }
    const auto a = static_cast<size_t>(f[0]), b = static_cast<size_t>(f[1]),
               c = static_cast<size_t>(f[2]);
    // About half the faces are shown, in no order a branch could foresee: every face is
    // written at the next free entry, and the count moves on only for a shown one. The entry
    // past the last shown face is scratch (j <= faces keeps it inside the lists).
    const int hidden = state.BehindEye[a] + state.BehindEye[b] + state.BehindEye[c] +
                       (Facing(shared.BX[a], shared.BY[a], shared.BX[b], shared.BY[b], shared.BX[c],
                               shared.BY[c]) <= 0);  // the reasons to leave it out
    const auto next = static_cast<size_t>(shown + 1);
    shared.Pind[next] = static_cast<uint16_t>(j);
    shared.PolyZ[next] = static_cast<uint16_t>(shared.BZ[a] + shared.BZ[b] + shared.BZ[c]);
    shown += hidden == 0 ? 1 : 0;
  }
  shared.NumVisible = static_cast<int16_t>(shown);
}

void DrawVisible() {
  // Each vertex's corner is gathered once, for all the triangles that share it. The faces the
  // list names were checked against the vertex count when it was made (SelectVisible).
  const int verts = std::min<int>(shared.NumOfVerts, MaxNumVerts);
  std::array<PhongCorner, MaxNumVerts + 1> corner;
  for (int v = 1; v <= verts; ++v) {
    const auto i = static_cast<size_t>(v);
    corner[i] = {
        shared.BX[i], shared.BY[i], {shared.UT[i], shared.VT[i], shared.FNX[i], shared.FNY[i]}};
  }
  const PhongMaps maps{state.TexSeg, state.PhongSeg, state.IT};
  uint8_t* const page = shared.Screen2;
  bands::DrawTriangles(
      corner.data(),
      [](int k) -> const auto& { return shared.Faces[shared.Pind[static_cast<size_t>(k + 1)]]; },
      shared.NumVisible,
      [&maps, page](const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin,
                    int end) { PhongTexRows(a, b, c, maps, begin, end, page); });
}

void ObjectFrame(const FrameView& view) {
  TransformVertices(view);
  SelectVisible();
  RadixSort(shared.NumVisible);
  DrawVisible();
}

}  // namespace sf::objframe
