// Rasterises a monospaced TrueType font into the machine's 8 x 16 character table and prints
// it as C++ source (src/machine/bios_font.cpp). Run once when the table is to be redrawn:
//   fontgen /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf > src/machine/bios_font.cpp
// Printable ASCII (32..126) is drawn; every other code is blank.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fontgen FONT.ttf\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    std::fprintf(stderr, "fontgen: cannot load %s\n", argv[1]);
    return 1;
  }
  // 13 pixels from baseline to cap height region fits 16 rows with descenders.
  FT_Set_Pixel_Sizes(face, 0, 14);
  const int baseline = 12;  // glyph row of the baseline
  uint8_t table[256][16] = {};
  for (int c = 32; c < 127; ++c) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
    const FT_GlyphSlot g = face->glyph;
    const int advance = static_cast<int>(g->advance.x >> 6);
    const int x0 = g->bitmap_left + (8 - advance) / 2;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      const int y = baseline - g->bitmap_top + static_cast<int>(row);
      if (y < 0 || y >= 16) continue;
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int x = x0 + static_cast<int>(col);
        if (x < 0 || x >= 8) continue;
        const uint8_t* line = g->bitmap.buffer + row * g->bitmap.pitch;
        if (line[col >> 3] & (0x80 >> (col & 7))) table[c][y] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  std::printf(
      "// The machine's 8 x 16 character font: 256 characters of 16 rows, bit 7 leftmost.\n"
      "// Printable ASCII rasterised from DejaVu Sans Mono Bold (free licence) by tools/fontgen;\n"
      "// the other codes are blank.\n"
      "#include \"machine/bios_font.h\"\n\n"
      "namespace sf::machine {\n\n"
      "// One character a row.\n// clang-format off\n"
      "const uint8_t kBiosFont8x16[256 * 16] = {\n");
  for (int c = 0; c < 256; ++c) {
    std::printf("    ");
    for (int r = 0; r < 16; ++r) std::printf("0x%02x,%s", table[c][r], r == 15 ? "" : " ");
    if (c >= 32 && c < 127)
      std::printf("  // '%s%c'\n", (c == '\\' || c == '\'') ? "\\" : "", c);
    else
      std::printf("  // %d\n", c);
  }
  std::printf("};\n// clang-format on\n\n}  // namespace sf::machine\n");
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
