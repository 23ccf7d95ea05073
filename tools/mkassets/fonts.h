// Text through FreeType for the data set: outlines of a TrueType font scaled, stretched and
// rasterised with anti-aliasing into grey coverage images (0 = empty, 255 = fully inside).
// Outlines are loaded unhinted and placed in 26.6 fixed point, so the output depends only on
// the font file and the FreeType version, never on the machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace sf::assets {

// A grey image: coverage 0..255 per pixel, row-major.
struct Coverage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  Coverage() = default;
  Coverage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
  uint8_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  uint8_t& ref(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// How a line of text is set.
struct TextStyle {
  std::string font;    // file name inside the font directory
  int em = 32;         // em size in pixels
  int stretch = 1000;  // horizontal scale in thousandths (1000 = as drawn)
  int tracking = 0;    // extra pixels between letters
  int embolden = 0;    // extra stroke width in 1/64 pixel, horizontally (keeps narrowed text bold)
};

// A set line: its coverage image and where the baseline lies in it.
struct TextImage {
  Coverage ink;      // cropped to the pixels the text covers
  int baseline = 0;  // rows above the baseline (the first image row below it)
};

// The fonts of one run, loaded from a directory on first use.
class FontLibrary {
 public:
  explicit FontLibrary(std::string dir);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Fails with a one-line message naming the file when it cannot be read.
  void require(const std::string& file);
  FT_FaceRec_* face(const std::string& file);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  FT_LibraryRec_* library_ = nullptr;
  std::map<std::string, FT_FaceRec_*> faces_;
};

// Width in pixels that text would take (pen advance, 26.6 rounded).
int MeasureText(FontLibrary& fonts, const TextStyle& style, const std::string& text);

// Sets one line of text (bytes are Latin-1 characters).
TextImage RenderText(FontLibrary& fonts, const TextStyle& style, const std::string& text);

// Renders one character so that its ink fills a w x h box: the outline is scaled to the
// box height exactly and to the box width, but never stretched or squeezed sideways by more
// than max_aspect_change thousandths relative to the vertical scale; a glyph kept narrower than
// the box is centred.
Coverage RenderGlyphToBox(FontLibrary& fonts, const std::string& font, char ch, int w, int h,
                          int max_aspect_change);

}  // namespace sf::assets
