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

namespace sf {

// Draws the triangle (Xk, Yk), k = 1..3, with texture coordinates (Uk, Vk) into TexSeg and
// phong-map coordinates (PUk, PVk) into PhongSeg (each a whole 65536-byte map, cell (u, v) at
// v * 256 + u, offsets wrapping in 16 bits so that a column carry moves into the row), looking
// every pixel's colour up in IT (16384 bytes, row = shade level) into Page (320 x 200). The
// vertices may come in any order and either winding. Each row covers the columns from its left
// edge to its right edge, both included; the top row is drawn and the bottom row is not. Only
// the low 8 bits of the coordinates' integer parts select a cell; shade levels above 63 are
// masked to their low 6 bits. Nothing outside the page is written and nothing outside the maps
// and IT read, whatever the coordinates.
void PhongTex(int16_t X1, int16_t Y1, int16_t U1, int16_t V1, int16_t PU1, int16_t PV1, int16_t X2,
              int16_t Y2, int16_t U2, int16_t V2, int16_t PU2, int16_t PV2, int16_t X3, int16_t Y3,
              int16_t U3, int16_t V3, int16_t PU3, int16_t PV3, const uint8_t* TexSeg,
              const uint8_t* PhongSeg, const uint8_t* IT, uint8_t* Page = shared.Screen2);

}  // namespace sf
