// The object frame of the phong scenes, the scene buffers and the map sampling.
#include "scenes/object_frame.h"

#include <algorithm>
#include <string>
#include <utility>

#include "archive/archive.h"
#include "display/screen.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/phong.h"
#include "render/sort.h"

namespace sf::objframe {

uint16_t EyeDist = 0;
uint16_t Eyedist84 = 0;
int16_t XT1 = 0, YT1 = 0, ZT1 = 0;

uint8_t* TextureM = nullptr;
uint8_t* PhongMap = nullptr;
uint8_t* BackG = nullptr;
uint8_t* IT = nullptr;
const uint8_t* TexSeg = nullptr;
const uint8_t* PhongSeg = nullptr;

std::array<bool, MaxNumVerts + 1> BehindEye{};

namespace {

constexpr int kPageWidth = 320;
constexpr int kPageHeight = 200;

std::unique_ptr<uint8_t[]> texture_block;  // storage of TextureM
std::unique_ptr<uint8_t[]> phong_block;    // storage of PhongMap
std::unique_ptr<uint8_t[]> backg_block;    // storage of BackG
std::unique_ptr<uint8_t[]> it_block;       // storage of IT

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
  texture_block = std::make_unique<uint8_t[]>(kMapBytes);
  phong_block = std::make_unique<uint8_t[]>(kMapBytes);
  backg_block = std::make_unique<uint8_t[]>(kPageBytes);
  TextureM = texture_block.get();
  PhongMap = phong_block.get();
  BackG = backg_block.get();
}

void SetIT(std::unique_ptr<uint8_t[]> table) {
  it_block = std::move(table);
  IT = it_block.get();
}

void PlaceEye(uint16_t eye_dist, int16_t depth_factor) {
  EyeDist = eye_dist;
  MaxZ = static_cast<int16_t>(depth_factor * MaxZ);
  Eyedist84 = static_cast<uint16_t>(EyeDist * 84);
}

void ReleaseBuffers() {
  TextureM = PhongMap = BackG = IT = nullptr;
  TexSeg = PhongSeg = nullptr;
  texture_block.reset();
  phong_block.reset();
  backg_block.reset();
  it_block.reset();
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
  if (NumOfVerts > MaxNumVerts)
    RangeError(std::to_string(NumOfVerts) + " vertices, room for " + std::to_string(MaxNumVerts));
  const int32_t eye = EyeDist;      // zero-extended
  const int32_t eye84 = Eyedist84;  // zero-extended: 33600 stays positive
  for (int v = 1; v <= NumOfVerts; ++v) {
    const auto i = static_cast<size_t>(v);
    XT1 = X[i];
    YT1 = Y[i];
    ZT1 = Z[i];
    RotateA(XT1, YT1, ZT1, Alpha, Beta, Gamma);
    ZT1 = Wrap16(ZT1 + MaxZ + view.dz);
    if (ZT1 <= 0) {
      // At or behind the eye the quotient would divide by zero or mirror the point: the vertex
      // gets no projection, and its triangles are left out (SelectVisible).
      BehindEye[i] = true;
      BX[i] = Wrap16(view.ox + kCentreX);
      BY[i] = Wrap16(view.oy + kCentreY);
    } else {
      BehindEye[i] = false;
      BX[i] = Wrap16(view.ox + kCentreX + XT1 * eye / ZT1);  // truncating division
      BY[i] = Wrap16(view.oy + kCentreY + YT1 * eye84 / 100 / ZT1);
    }
    BZ[i] = Wrap16(ZT1 + MaxZ);

    XT1 = NX[i];
    YT1 = NY[i];
    ZT1 = NZ[i];
    RotateA(XT1, YT1, ZT1, Alpha, Beta, Gamma);
    FNX[i] = Wrap16(XT1 + kMapCentre);
    FNY[i] = Wrap16(YT1 + kMapCentre);
    if (view.texture_from_normals) {
      UT[i] = Wrap16(XT1 + kMapCentre + view.ctx);
      VT[i] = Wrap16(YT1 + kMapCentre + view.cty);
    }
  }
}

int16_t Facing(int16_t xa, int16_t ya, int16_t xb, int16_t yb, int16_t xc, int16_t yc) {
  const int16_t p1 = Wrap16(Wrap16(xc - xa) * Wrap16(yb - ya));
  const int16_t p2 = Wrap16(Wrap16(xb - xa) * Wrap16(yc - ya));
  return Wrap16(p1 - p2);
}

void SelectVisible() {
  if (NumOfFaces > MaxNumOfFaces)
    RangeError(std::to_string(NumOfFaces) + " faces, room for " + std::to_string(MaxNumOfFaces));
  const int verts = std::min<int>(NumOfVerts, MaxNumVerts);
  NumVisible = 0;
  for (int j = 1; j <= NumOfFaces; ++j) {
    const auto& f = Faces[static_cast<size_t>(j)];
    for (int16_t v : f)
      if (v < 1 || v > verts)
        RangeError("face " + std::to_string(j) + " names vertex " + std::to_string(v) + " of " +
                   std::to_string(verts));
    const auto a = static_cast<size_t>(f[0]), b = static_cast<size_t>(f[1]),
               c = static_cast<size_t>(f[2]);
    if (BehindEye[a] || BehindEye[b] || BehindEye[c]) continue;
    if (Facing(BX[a], BY[a], BX[b], BY[b], BX[c], BY[c]) <= 0) continue;
    ++NumVisible;
    Pind[static_cast<size_t>(NumVisible)] = static_cast<uint16_t>(j);
    PolyZ[static_cast<size_t>(NumVisible)] = static_cast<uint16_t>(BZ[a] + BZ[b] + BZ[c]);
  }
}

void DrawVisible() {
  for (int k = 1; k <= NumVisible; ++k) {
    const auto& f = Faces[Pind[static_cast<size_t>(k)]];
    const auto a = static_cast<size_t>(f[0]), b = static_cast<size_t>(f[1]),
               c = static_cast<size_t>(f[2]);
    PhongTex(BX[a], BY[a], UT[a], VT[a], FNX[a], FNY[a],  //
             BX[b], BY[b], UT[b], VT[b], FNX[b], FNY[b],  //
             BX[c], BY[c], UT[c], VT[c], FNX[c], FNY[c],  //
             TexSeg, PhongSeg, IT, Screen2);
  }
}

void ObjectFrame(const FrameView& view) {
  TransformVertices(view);
  SelectVisible();
  RadixSort(NumVisible);
  DrawVisible();
}

}  // namespace sf::objframe
