// The phong-texture span renderer: the shared scan converter (render/scan_convert.h) over two
// coordinate pairs, one into the texture and one into the phong map; a pixel's colour is the
// intensity table's entry at (shade, texel).
#include "render/phong.h"

#include "render/scan_convert.h"

namespace sf {

namespace {

constexpr uint8_t kShadeMask = 63;  // shade levels 0..63: a larger phong value would leave IT

struct PhongShader {
  static constexpr int kPairs = 2;  // (u, v) into the texture, (pu, pv) into the phong map
  // The row gradient is divided by the steps between the middle row's ends, so a row reaches
  // its right edge's values at its last pixel (the textured filler divides by the pixel count).
  static constexpr scan::RowDivisor kRowDivisor = scan::RowDivisor::Steps;
  // A middle row of zero width has no gradient to give. Mended: the original leaves the
  // previous triangle's step words and offsets in place then; here such a triangle is drawn
  // with zero gradients, so that its picture does not depend on the triangle drawn before it.
  static constexpr bool kFlatZeroWidthRow = true;

  const uint8_t* tex;
  const uint8_t* phong;
  const uint8_t* it;
  uint8_t operator()(const scan::Offsets<2>& o) const {
    return it[static_cast<unsigned>(phong[o[1]] & kShadeMask) << 8 | tex[o[0]]];
  }
};

}  // namespace

void PhongTex(const PhongCorner& a, const PhongCorner& b, const PhongCorner& c,
              const PhongMaps& maps, uint8_t* Page) {
  scan::ScanConverter<PhongShader>::Draw(a, b, c, PhongShader{maps.tex, maps.phong, maps.it}, Page);
}

void PhongTexRows(const PhongCorner& a, const PhongCorner& b, const PhongCorner& c,
                  const PhongMaps& maps, int begin, int end, uint8_t* Page) {
  scan::ScanConverter<PhongShader>::Draw(a, b, c, PhongShader{maps.tex, maps.phong, maps.it}, Page,
                                         {begin, end});
}

}  // namespace sf
