// The phong-texture span renderer of the two phong scenes: one triangle into a page, every
// pixel taking a texel from a 256 x 256 texture map and a shade level from a 256 x 256 phong
// map, and the colour at (shade, texel) of the scene's intensity table. Both coordinate pairs
// are interpolated affinely in screen space, with one horizontal gradient per triangle taken
// at the middle vertex's row. Triangles inside the screen take a fast path; any other goes
// through a path that clips rows and columns against the window of the textured filler.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "globalva.h"
#include "render/corner.h"

namespace sf {

// The three blocks a phong triangle reads: the texture map and the phong map (each a whole
// 65536-byte map, cell (u, v) at v * 256 + u) and the intensity table IT (16384 bytes, row =
// shade level).
struct PhongMaps {
  const uint8_t* tex;
  const uint8_t* phong;
  const uint8_t* it;
};

// Draws the triangle with corners a, b, c (screen position, texture coordinates (u, v) and
// phong-map coordinates (pu, pv)), looking every pixel's colour up in the maps' IT into Page
// (320 x 200). Map offsets wrap in 16 bits, so that a column carry moves into the row. The
// corners may come in any order and either winding. Each row covers the columns from its left
// edge to its right edge, both included; the top row is drawn and the bottom row is not. Only
// the low 8 bits of the coordinates' integer parts select a cell; shade levels above 63 are
// masked to their low 6 bits. Nothing outside the page is written and nothing outside the maps
// and IT read, whatever the coordinates.
void PhongTex(const PhongCorner& a, const PhongCorner& b, const PhongCorner& c,
              const PhongMaps& maps, uint8_t* Page = shared.Screen2);

// PhongTex's pixels on the page rows begin..end-1 only (0 <= begin <= end <= 200), each row as
// PhongTex draws it: drawing a triangle band by band gives PhongTex's page.
void PhongTexRows(const PhongCorner& a, const PhongCorner& b, const PhongCorner& c,
                  const PhongMaps& maps, int begin, int end, uint8_t* Page);

}  // namespace sf
