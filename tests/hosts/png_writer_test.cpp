// The PNG writer: every picture shape and setting decodes (with libpng and with ImageMagick) to
// exactly the picture given, the bytes are the same on every run, and a picture that cannot be
// written is refused with a reason.
#include "hosts/picture/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sf::picture {
namespace {

// Encodes generated pictures and compares what independent decoders read back with the source
// pixels. A Case gives shape and settings, Picture builds the pixels from it, and its rgb() is the
// expected result for both libpng and ImageMagick. The last test feeds in images that must be
// refused.
struct Case {
  const char* name;
  int width, height;
  size_t pad;  // bytes past each row
  bool palette;
  PngSettings settings;
};

// A picture with smooth runs, edges and noise, so that every filter wins some rows.
struct Picture {
  // The image points into these vectors, so they must live, unresized, as long as it is used.
  std::vector<uint8_t> pixels, palette;
  PngImage image;
  explicit Picture(const Case& c) {
    // The "screenshot" case has 97 * 3 + 5 = 296 bytes a row.
    const size_t bpp = c.palette ? 1 : 3, stride = c.width * bpp + c.pad;
    pixels.resize(stride * c.height);
    uint32_t noise = 12345;
    for (int y = 0; y < c.height; ++y)
      for (size_t i = 0; i < stride; ++i) {
        // The fixed seed and wrapping 32-bit arithmetic give the same noise on every run.
        noise = noise * 1103515245 + 12345;
        const size_t x = i / bpp;
        // Rows 3, 10, 17 and so on are noise. Elsewhere a ramp fills the first 40 pixels, then
        // come bands four rows high: an RGB pixel at x 50, y 8 is 32, 33, 34. The padding is
        // filled too, so reading it as pixels would show.
        pixels[y * stride + i] = static_cast<uint8_t>(
            y % 7 == 3 ? noise >> 24 : (x < 40 ? x * 3 + y : (y / 4) * 16 + i % bpp));
      }
    // 256 RGB entries, wrapped to a byte: i = 100 gives 733, stored as 221.
    for (int i = 0; i < 768; ++i) palette.push_back(static_cast<uint8_t>(i * 7 + i / 3));
    image =
        PngImage{c.width, c.height, pixels.data(), stride, c.palette ? palette.data() : nullptr};
  }
  // The picture as RGB triples, rows packed.
  std::vector<uint8_t> rgb() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        for (int k = 0; k < 3; ++k)
          out.push_back(image.palette != nullptr
                            ? image.palette[3 * pixels[y * image.stride + x] + k]
                            : pixels[y * image.stride + 3 * x + k]);
    return out;
  }
};

// Returns an empty vector on failure, which never equals a real picture's bytes.
std::vector<uint8_t> decode(const std::vector<uint8_t>& png, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  // The size depends on the format, so the format must be set first.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return {};
  return rgb;
}

const Case kCases[] = {
    {"palette frame", 320, 200, 0, true, {1, kPngFilterNone}},
    {"rgb frame", 320, 200, 0, false, {6, kPngFilterSub}},
    {"screenshot", 97, 61, 5, false, {}},
    {"up filter", 17, 9, 3, true, {12, kPngFilterUp}},
    {"stored", 5, 3, 0, false, {0, kPngFilterSub}},
    {"one pixel", 1, 1, 0, false, {}},
};

TEST(PngWriterTest, EveryShapeDecodesToItsPictureTheSameBytesEachTime) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture p(c);
    std::vector<uint8_t> a, b;
    std::string failure;
    ASSERT_TRUE(EncodePng(p.image, c.settings, a, failure)) << failure;
    ASSERT_TRUE(EncodePng(p.image, c.settings, b, failure)) << failure;
    EXPECT_EQ(a, b);
    // Offset 25 follows the 8-byte signature, chunk length and type (8), width and height (8) and
    // bit depth (1). Type 3 is palette, 2 is RGB.
    EXPECT_EQ(a[25], c.palette ? 3 : 2);  // IHDR's colour type
    EXPECT_EQ(decode(a, c.width, c.height), p.rgb());
  }
}

// A second decoder: ImageMagick reads each file as the same picture as a plain PPM of it.
TEST(PngWriterTest, ImageMagickReadsThePicture) {
  if (std::system("command -v compare >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  testing::TempDir dir("png-writer");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture p(c);
    std::string error;
    ASSERT_TRUE(WritePngFile(dir.file("a.png"), p.image, c.settings, error)) << error;
    const std::vector<uint8_t> rgb = p.rgb();
    std::ofstream ppm(dir.file("a.ppm"), std::ios::binary);
    ppm << "P6\n" << c.width << " " << c.height << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    // Closing flushes the file before the other process reads it.
    ppm.close();
    // AE counts differing pixels; compare prints it to stderr, hence the redirection, and null:
    // discards the difference image.
    const std::string cmd = "compare -metric AE '" + dir.file("a.png") + "' '" + dir.file("a.ppm") +
                            "' null: 2>'" + dir.file("ae") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream ae(dir.file("ae"));
    std::string differing;
    ae >> differing;
    EXPECT_EQ(differing, "0");
  }
}

TEST(PngWriterTest, RefusesWhatItCannotWrite) {
  const Case c{"", 4, 4, 0, false, {}};
  const Picture p(c);
  std::vector<uint8_t> out;
  std::string failure;
  // Zero width, no pixels, a row far wider than its stride, and 4.8 billion bytes of RGB. The
  // buffer holds only 48 bytes, so refusal must come before the pixels are read.
  for (PngImage bad :
       {PngImage{0, 4, p.pixels.data(), 12}, PngImage{4, 4, nullptr, 12},
        PngImage{1 << 30, 1, p.pixels.data(), 12}, PngImage{40000, 40000, p.pixels.data(), 12}}) {
    // Otherwise the reason from the previous round could satisfy the check below.
    failure.clear();
    EXPECT_FALSE(EncodePng(bad, c.settings, out, failure));
    EXPECT_FALSE(failure.empty());
  }
  EXPECT_TRUE(out.empty());
  std::string error;
  EXPECT_FALSE(WritePngFile("/nonexistent/x.png", p.image, c.settings, error));
  // Searching from position 0 matches only a prefix, leaving the system's own reason open.
  EXPECT_EQ(error.rfind("cannot create /nonexistent/x.png: ", 0), 0u) << error;
}

}  // namespace
}  // namespace sf::picture
