// The object frame of the two phong scenes (the drop and the skull): every vertex of the loaded
// object is rotated by Alpha, Beta, Gamma and projected onto the screen, its rotated normal
// gives its phong-map coordinate (and, in the drop scene, its texture coordinate); the triangles
// that run counter-clockwise on the screen are kept, sorted far to near by the sum of their
// vertices' depths, and drawn with the phong-texture span renderer into the work page. Also the
// scene buffers both scenes use (texture and phong maps, background copy, intensity table) and
// the sampling that turns a 320 x 200 picture into a 256 x 256 map.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "globalva.h"

namespace sf::objframe {

constexpr int kMapBytes = 65536;   // TextureM, PhongMap: cell (u, v) at v * 256 + u
constexpr int16_t kCentreX = 160;  // the screen centre the offsets are taken from
constexpr int16_t kCentreY = 100;
constexpr int16_t kVerticalScale = 84;  // rows are 84/100 of a column
constexpr int16_t kMapCentre = 128;     // a rotated normal (-128..127) plus this is a map cell

// The state of the phong scenes' frame, reset at each scene's entry.
struct State {
  uint16_t Eyedist84{};  // EyeDist * 84; above 32767 in the drop scene, so unsigned
  // The scene buffers, allocated at a scene's set-up and released at its end; nullptr between.
  uint8_t* TextureM{};      // the texture map (colour indices), 65536 bytes
  uint8_t* PhongMap{};      // the phong map (shade levels 0..63), 65536 bytes
  uint8_t* BackG{};         // the background picture, 64000 bytes
  uint8_t* IT{};            // the intensity table, 16384 bytes (row = shade level)
  const uint8_t* TexSeg{};  // the maps the span renderer reads
  const uint8_t* PhongSeg{};
  // Per vertex: true when its depth in the last frame came to the eye or behind it (Z <= 0).
  // Such a vertex has no screen position; every triangle that uses it is left out of the frame.
  std::array<bool, MaxNumVerts + 1> BehindEye{};
  std::unique_ptr<uint8_t[]> texture_block{};  // storage of TextureM
  std::unique_ptr<uint8_t[]> phong_block{};    // storage of PhongMap
  std::unique_ptr<uint8_t[]> backg_block{};    // storage of BackG
  std::unique_ptr<uint8_t[]> it_block{};       // storage of IT
};
extern State state;

// Allocates TextureM, PhongMap (zeroed) and BackG; any earlier buffers go first.
void AllocateBuffers();
// Loads the light picture (screen03.pcx) into the work page and samples it into PhongMap the
// scene's way (`make_map`); the scene draws with TextureM and PhongMap from then on.
void LoadLightMap(void (*make_map)(const uint8_t* page, uint8_t* map));
// Takes over an intensity table from LoadIT.
void SetIT(std::unique_ptr<uint8_t[]> table);
// Releases the maps, the background and IT, and clears the pointers (also TexSeg, PhongSeg).
void ReleaseBuffers();
// Gives the buffers back when a scene ends, however it ends (Escape unwinds through it).
struct BuffersReleased {
  ~BuffersReleased() { ReleaseBuffers(); }
};
// A copy of `from` in `to`, with the buffers it owns copied and its pointers into them pointed
// at the copies: what a stage that draws with these buffers keeps at a resume point.
void CopyState(const State& from, State& to);

// What a resume point of a scene drawn by the object frame keeps: the scene's own state and the
// object frame's, its buffers copied.
template <class SceneState>
struct SceneKept {
  SceneState scene;
  State frame;

  // Takes `now` and the object frame's state as they are.
  void take(const SceneState& now) {
    scene = now;
    CopyState(state, frame);
  }
  // Puts both back: the scene's into `to`.
  void putBack(SceneState& to) const {
    to = scene;
    CopyState(frame, state);
  }
};
// Places the eye: the projection distance, and the object's centre depth_factor times its
// largest |Z| in front of it (kept in MaxZ, as the frame reads it).
void PlaceEye(uint16_t eye_dist, int16_t depth_factor);

// Map sampling of a 320 x 200 page into a 256 x 256 map, nearest: map[v * 256 + u] =
// page[row(v) * 320 + col(u)] with col(u) = round(u * ColNum / ColDen) and row(v) =
// round(v * RowNum / RowDen), an exact half to the even neighbour, each limited to the page
// (column 319, row 199) so no read leaves it.
void SampleMap(const uint8_t* page, uint8_t* map, int ColNum, int ColDen, int RowNum, int RowDen);

// Where a frame puts the object and how it gives texture coordinates.
struct FrameView {
  // Screen offset of the object's centre from (160, 100) and extra depth; the sums with them
  // are formed in 32 bits and stored as their low 16 bits.
  int32_t ox = 0, oy = 0, dz = 0;
  // The drop scene's rule: UT, VT := rotated normal + 128 + (ctx, cty). Otherwise UT and VT
  // keep what the scene's set-up gave them.
  bool texture_from_normals = false;
  int16_t ctx = 0, cty = 0;
};

// Step 1: rotation and projection of vertices 1..NumOfVerts into BX, BY (screen), BZ (depth
// key), FNX, FNY (phong-map column and row) and, by the view's rule, UT, VT. A vertex whose
// depth ZT1 + MaxZ + dz is 0 or less gets BehindEye and the screen centre plus the offset
// instead of a quotient. More vertices than the arrays hold is a run-time error 201.
void TransformVertices(const FrameView& view);

// The facing of a screen triangle: (xc - xa)(yb - ya) - (xb - xa)(yc - ya) in 16-bit
// arithmetic, products and difference wrapping; a positive value (counter-clockwise on a
// screen whose y axis points down) is a visible triangle. Kept: the wrap; a triangle
// spanning more than about 181 pixels both ways may come out hidden or shown.
int16_t Facing(int16_t xa, int16_t ya, int16_t xb, int16_t yb, int16_t xc, int16_t yc);

// Step 2: NumVisible := the triangles 1..NumOfFaces that face the viewer and use no vertex
// behind the eye; Pind their numbers, PolyZ the 16-bit sum of their vertices' BZ. A face
// naming a vertex outside 1..NumOfVerts, or more faces than the arrays hold, is a run-time
// error 201.
void SelectVisible();

// Step 4: the PolyZ/Pind entries 1..NumVisible in order, each with PhongTex into the work page.
void DrawVisible();

// The whole frame: TransformVertices, SelectVisible, RadixSort(NumVisible), DrawVisible.
void ObjectFrame(const FrameView& view);

}  // namespace sf::objframe
