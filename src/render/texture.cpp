// The textured triangle filler: the shared scan converter (render/scan_convert.h) over one
// coordinate pair, every pixel the texel its pair addresses.
#include "render/texture.h"

#include "render/scan_convert.h"

namespace sf {

namespace {

struct TexelShader {
  static constexpr int kPairs = 1;  // (u, v) into the texture
  // The row gradient is divided by the middle row's pixel count, one more than the steps
  // between its ends, so a row's texels fall short of its right edge's by one step. Kept: it is
  // the filler's picture (the phong renderer divides by the steps).
  static constexpr scan::RowDivisor kRowDivisor = scan::RowDivisor::PixelCount;
  // With that divisor a zero-width middle row divides by one like any other row.
  static constexpr bool kFlatZeroWidthRow = false;

  const uint8_t* tex;
  uint8_t operator()(const scan::Offsets<1>& o) const { return tex[o[0]]; }
};

}  // namespace

void Texture(const TexCorner& a, const TexCorner& b, const TexCorner& c, const uint8_t* Tex,
             uint8_t* Page) {
  scan::ScanConverter<TexelShader>::Draw(a, b, c, TexelShader{Tex}, Page);
}

void TextureRows(const TexCorner& a, const TexCorner& b, const TexCorner& c, const uint8_t* Tex,
                 int begin, int end, uint8_t* Page) {
  scan::ScanConverter<TexelShader>::Draw(a, b, c, TexelShader{Tex}, Page, {begin, end});
}

}  // namespace sf
