// FreeType outlines to coverage images: loading, scaling, placing and anti-aliased spans.
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cstdio>

#include "asset_error.h"

namespace sf::assets {

namespace {

// Where the spans of one outline go: a coverage image whose row 0 is the top, with the
// raster's row 0 (the bottom) at image row height - 1.
struct SpanTarget {
  Coverage* image;
};

void CompositeSpans(int y, int count, const FT_Span* spans, void* user) {
  Coverage& img = *static_cast<SpanTarget*>(user)->image;
  const int row = img.height - 1 - y;
  if (row < 0 || row >= img.height) return;
  for (int i = 0; i < count; ++i) {
    for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x) {
      if (x < 0 || x >= img.width) continue;
      uint8_t& p = img.ref(x, row);
      p = std::max(p, spans[i].coverage);
    }
  }
}

// Rasterises outline (already in image coordinates, y up, 26.6) into img, keeping the
// larger coverage where pixels are hit twice.
void RenderOutline(FT_Library library, FT_Outline* outline, Coverage& img) {
  SpanTarget target{&img};
  FT_Raster_Params params{};
  params.source = outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = CompositeSpans;
  params.user = &target;
  params.clip_box.xMin = 0;
  params.clip_box.yMin = 0;
  params.clip_box.xMax = img.width;
  params.clip_box.yMax = img.height;
  if (FT_Outline_Render(library, outline, &params) != 0)
    throw AssetError("FreeType could not rasterise a glyph");
}

FT_Library LibraryOf(FT_Face face) { return face->glyph->library; }

// Loads the unhinted outline of ch at the face's current size.
FT_Outline* LoadOutline(FT_Face face, char ch) {
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(ch));
  if (index == 0) throw AssetError(std::string("the font has no glyph for '") + ch + "'");
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    throw AssetError(std::string("FreeType could not load the outline of '") + ch + "'");
  return &face->glyph->outline;
}

// 16.16 factor for a ratio of thousandths.
FT_Fixed FixedOfPermille(int permille) {
  return static_cast<FT_Fixed>((static_cast<int64_t>(permille) << 16) / 1000);
}

// One glyph of a set line: its character and pen position (26.6).
struct Placed {
  char ch;
  FT_Pos pen;
};

// Lays out text and returns the pen positions; total receives the final pen position.
std::vector<Placed> Layout(FT_Face face, const TextStyle& style, const std::string& text,
                           FT_Pos& total) {
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(style.em) * 64, 72, 72);
  std::vector<Placed> placed;
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  for (char ch : text) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(ch));
    if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
      FT_Vector kern{};
      FT_Get_Kerning(face, previous, index, FT_KERNING_UNSCALED, &kern);
      pen += static_cast<FT_Pos>(static_cast<int64_t>(kern.x) * style.em * 64 * style.stretch /
                                 (static_cast<int64_t>(face->units_per_EM) * 1000));
    }
    placed.push_back({ch, pen});
    if (ch != ' ')
      LoadOutline(face, ch);
    else
      FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // linearHoriAdvance is 16.16 and unrounded.
    const int64_t advance = static_cast<int64_t>(face->glyph->linearHoriAdvance) >> 10;
    pen += static_cast<FT_Pos>(advance * style.stretch / 1000) + style.tracking * 64;
    previous = index;
  }
  total = pen - (text.empty() ? 0 : style.tracking * 64);
  return placed;
}

}  // namespace

FontLibrary::FontLibrary(std::string dir) : dir_(std::move(dir)) {
  if (FT_Init_FreeType(&library_) != 0) throw AssetError("cannot start FreeType");
}

FontLibrary::~FontLibrary() {
  for (auto& [name, face] : faces_) FT_Done_Face(face);
  FT_Done_FreeType(library_);
}

void FontLibrary::require(const std::string& file) { face(file); }

FT_Face FontLibrary::face(const std::string& file) {
  auto it = faces_.find(file);
  if (it != faces_.end()) return it->second;
  const std::string path = dir_ + "/" + file;
  FT_Face face = nullptr;
  if (FT_New_Face(library_, path.c_str(), 0, &face) != 0)
    throw AssetError("cannot read the font " + path +
                     " (install fonts-dejavu-core or pass --font-dir)");
  faces_[file] = face;
  return face;
}

int MeasureText(FontLibrary& fonts, const TextStyle& style, const std::string& text) {
  FT_Pos total = 0;
  Layout(fonts.face(style.font), style, text, total);
  return static_cast<int>((total + 32) >> 6);
}

TextImage RenderText(FontLibrary& fonts, const TextStyle& style, const std::string& text) {
  FT_Face face = fonts.face(style.font);
  FT_Pos total = 0;
  const std::vector<Placed> placed = Layout(face, style, text, total);
  const FT_Matrix stretch{FixedOfPermille(style.stretch), 0, 0, 0x10000};

  // First pass: the union of the glyphs' boxes.
  FT_BBox box{0, 0, 0, 0};
  bool any = false;
  for (const Placed& p : placed) {
    if (p.ch == ' ') continue;
    FT_Outline* outline = LoadOutline(face, p.ch);
    FT_Outline_Transform(outline, &stretch);
    if (style.embolden > 0) FT_Outline_EmboldenXY(outline, style.embolden, 0);
    FT_Outline_Translate(outline, p.pen, 0);
    FT_BBox b;
    FT_Outline_Get_BBox(outline, &b);
    if (!any) box = b;
    box.xMin = std::min(box.xMin, b.xMin);
    box.yMin = std::min(box.yMin, b.yMin);
    box.xMax = std::max(box.xMax, b.xMax);
    box.yMax = std::max(box.yMax, b.yMax);
    any = true;
  }
  TextImage result;
  if (!any) return result;
  const FT_Pos x0 = box.xMin >> 6, y0 = box.yMin >> 6;
  const FT_Pos x1 = (box.xMax + 63) >> 6, y1 = (box.yMax + 63) >> 6;
  result.ink = Coverage(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  result.baseline = static_cast<int>(y1);

  // Second pass: rasterise each glyph at its place.
  for (const Placed& p : placed) {
    if (p.ch == ' ') continue;
    FT_Outline* outline = LoadOutline(face, p.ch);
    FT_Outline_Transform(outline, &stretch);
    if (style.embolden > 0) FT_Outline_EmboldenXY(outline, style.embolden, 0);
    FT_Outline_Translate(outline, p.pen - x0 * 64, -y0 * 64);
    RenderOutline(LibraryOf(face), outline, result.ink);
  }
  return result;
}

Coverage RenderGlyphToBox(FontLibrary& fonts, const std::string& font, char ch, int w, int h,
                          int max_aspect_change) {
  FT_Face face = fonts.face(font);
  // A large reference size keeps the outline's coordinates precise before scaling down.
  FT_Set_Char_Size(face, 0, 256 * 64, 72, 72);
  FT_Outline* outline = LoadOutline(face, ch);
  FT_BBox b;
  FT_Outline_Get_BBox(outline, &b);
  const int64_t bw = std::max<int64_t>(b.xMax - b.xMin, 1);
  const int64_t bh = std::max<int64_t>(b.yMax - b.yMin, 1);
  // Scales in 16.16: the height fits exactly, the width as far as the aspect limit allows.
  const int64_t sy = (static_cast<int64_t>(h) * 64 << 16) / bh;
  int64_t sx = (static_cast<int64_t>(w) * 64 << 16) / bw;
  sx = std::clamp<int64_t>(sx, sy * (1000 - max_aspect_change) / 1000,
                           sy * (1000 + max_aspect_change) / 1000);
  FT_Outline_Translate(outline, -b.xMin, -b.yMin);
  const FT_Matrix scale{static_cast<FT_Fixed>(sx), 0, 0, static_cast<FT_Fixed>(sy)};
  FT_Outline_Transform(outline, &scale);
  const int64_t inkw = bw * sx >> 16;
  FT_Outline_Translate(outline, static_cast<FT_Pos>((static_cast<int64_t>(w) * 64 - inkw) / 2), 0);
  Coverage img(w, h);
  RenderOutline(LibraryOf(face), outline, img);
  return img;
}

}  // namespace sf::assets
