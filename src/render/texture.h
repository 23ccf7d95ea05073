// The affine textured triangle filler: one triangle into a page, every pixel taking its colour
// index straight from a 256 x 256 texture. Edges are walked in 24.8 fixed point; the texel
// gradient along a row is taken once per triangle (at the row of the middle vertex), so every
// row reuses one table of per-pixel texel offsets. Triangles inside the screen take a fast path;
// any other goes through a path that clips rows and columns against the window below.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "globalva.h"
#include "render/corner.h"

namespace sf {

// The clip window, inclusive.
constexpr int16_t ClipLeft = 0;
constexpr int16_t ClipRight = 319;
constexpr int16_t ClipTop = 0;
constexpr int16_t ClipBottom = 199;

constexpr int kTextureBytes = 65536;  // texel (u, v) at v * 256 + u, addressed with 16-bit wrap

// Draws the triangle with corners a, b, c (screen position and texture coordinates (u, v) in
// texels) from Tex (a whole 65536-byte block) into Page (320 x 200, row stride 320). The
// corners may come in any order and either winding. Each row covers the columns from its left
// edge to its right edge, both included; the top row is drawn and the bottom row is not. Only
// the low 8 bits of the texel coordinates reach the texture; stepping u past 255 inside a row
// carries into v. Nothing outside the page is written and nothing outside the texture read,
// whatever the coordinates.
void Texture(const TexCorner& a, const TexCorner& b, const TexCorner& c, const uint8_t* Tex,
             uint8_t* Page = shared.Screen2);

// Texture's pixels on the page rows begin..end-1 only (0 <= begin <= end <= 200), each row as
// Texture draws it: drawing a triangle band by band gives Texture's page.
void TextureRows(const TexCorner& a, const TexCorner& b, const TexCorner& c, const uint8_t* Tex,
                 int begin, int end, uint8_t* Page);

}  // namespace sf
