// The PCX loader's rules (block reads, carried bytes, page end, palette placement and the two
// palette targets, silent failures), the writer's coding, and both directions of exchange
// with ImageMagick.
#include "display/pcx.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/pcx_writer.h"
#include "display/screen.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kPage = 64000;
constexpr int kGuard = 16;        // bytes behind the page that must stay untouched
constexpr uint8_t kUnset = 0xEE;  // what the page and palette hold before a load

void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Appends `tail` to `to`. (GCC 12 takes vector::insert at the end of a vector whose size it
// knows for a write out of bounds and warns.)
void append(Bytes& to, const Bytes& tail) {
  to.resize(to.size() + tail.size());
  std::copy(tail.begin(), tail.end(), to.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A palette of 8-bit components holding 255 and 3 among the rest.
Bytes testPalette() {
  Bytes p(768);
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
  p[0] = 255;
  p[1] = 3;
  p[767] = 254;
  return p;
}

// Appends runs of `v` decoding to `count` bytes.
void appendRuns(Bytes& data, int count, uint8_t v) {
  for (; count > 0; count -= 63) {
    data.push_back(static_cast<uint8_t>(0xC0 + (count < 63 ? count : 63)));
    data.push_back(v);
  }
}

// A PCX entry: a header nobody reads, the image code, the marker and the palette.
Bytes pcxEntry(const Bytes& code, const Bytes& pal) {
  Bytes e(128, 0x5A);
  append(e, code);
  e.push_back(0x0C);
  append(e, pal);
  return e;
}

class PcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMode();
    std::string tmpl = (std::filesystem::temp_directory_path() / "pcx_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    page_.assign(kPage + kGuard, kUnset);
    pal_.assign(768, kUnset);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  Bytes dac() const {
    const uint8_t* d = vm.machine.dac();
    return Bytes(d, d + 768);
  }
  static Bytes sixBit(const Bytes& pal8) {
    Bytes p(pal8.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(pal8[i] / 4);
    return p;
  }

  testing::VirtualMachine vm;
  std::string dir_;
  Bytes page_, pal_;
};

TEST_F(PcxTest, DecodesRunsAcrossBlocksAndStopsAtThePageEnd) {
  const Bytes lit767(767, 0x01), lit766(766, 0x01);
  struct Case {
    const char* name;
    Bytes code;      // the interesting start of the image code
    Bytes expected;  // what it decodes to
  };
  auto cat = [](Bytes a, const Bytes& b) { return append(a, b), a; };
  const Case cases[] = {
      {"C0h writes nothing and eats its value",
       {0xC3, 0x07, 0xC0, 0x55, 0x09, 0xC1, 0xC8},
       {0x07, 0x07, 0x07, 0x09, 0xC8}},
      {"count byte at 767 is carried", cat(lit767, {0xC5, 0x22}), cat(lit767, Bytes(5, 0x22))},
      {"count at 766, value at 767", cat(lit766, {0xC5, 0x22, 0x30}),
       cat(lit766, {0x22, 0x22, 0x22, 0x22, 0x22, 0x30})},
      {"literal at 767 is carried", cat(lit767, {0x33, 0x44}), cat(lit767, {0x33, 0x44})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes code = c.code;
    appendRuns(code, kPage - static_cast<int>(c.expected.size()), 0x11);
    writeFile(path("a.pcx"), pcxEntry(code, testPalette()));
    page_.assign(kPage + kGuard, kUnset);
    LoadPcx(path("a.pcx"), page_.data(), 0, 0, pal_.data());
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), page_.begin()));
    EXPECT_EQ(page_[kPage - 1], 0x11);
    EXPECT_EQ(page_[kPage], kUnset);
    EXPECT_EQ(pal_, sixBit(testPalette()));  // the palette is found after a full page
  }
}

TEST_F(PcxTest, SurplusImageDataIsIgnoredAndTheRunAtTheEndIsCut) {
  for (int extra : {8, 63 * 40}) {
    Bytes code;
    appendRuns(code, kPage - 10, 0x21);
    appendRuns(code, 10 + extra, 0x77);  // one run of 63 passes the page end
    writeFile(path("b.pcx"), pcxEntry(code, testPalette()));
    page_.assign(kPage + kGuard, kUnset);
    LoadPcx(path("b.pcx"), page_.data(), 0, 0, pal_.data());
    EXPECT_EQ(page_[kPage - 11], 0x21);
    EXPECT_EQ(page_[kPage - 10], 0x77);
    EXPECT_EQ(page_[kPage - 1], 0x77);
    for (int i = 0; i < kGuard; ++i) ASSERT_EQ(page_[kPage + i], kUnset);
    EXPECT_EQ(pal_, sixBit(testPalette()));
  }
}

TEST_F(PcxTest, ThePaletteIsTheLast768BytesOfTheEntryOrOfTheFile) {
  Bytes code;
  appendRuns(code, kPage, 0x42);
  const Bytes entry = pcxEntry(code, testPalette());
  Bytes archive(1000, 0x99);  // other data before and after the entry
  append(archive, entry);
  archive.insert(archive.end(), 2000, 0x98);
  writeFile(path("arc.dat"), archive);
  writeFile(path("alone.pcx"), entry);

  struct Case {
    const char* file;
    int32_t ofs, length;
  };
  for (const Case& c :
       {Case{"arc.dat", 1000, static_cast<int32_t>(entry.size())}, Case{"alone.pcx", 0, 0}}) {
    SCOPED_TRACE(c.file);
    pal_.assign(768, kUnset);
    LoadPcx(path(c.file), page_.data(), c.ofs, c.length, pal_.data());
    EXPECT_EQ(pal_, sixBit(testPalette()));
    EXPECT_EQ(pal_[0], 63);  // 255
    EXPECT_EQ(pal_[1], 0);   // 3
    EXPECT_EQ(page_[0], 0x42);
    EXPECT_EQ(page_[kPage - 1], 0x42);
  }
}

TEST_F(PcxTest, WithoutAPaletteBlockAll256DacEntriesAreSetOnlyAfterAFullPicture) {
  Bytes code;
  appendRuns(code, kPage, 0x05);
  const Bytes full = pcxEntry(code, testPalette());
  writeFile(path("full.pcx"), full);
  // A short image: two whole blocks and part of a third; the palette is never reached.
  Bytes short_file(full.begin(), full.begin() + 128 + 2 * 768 + 100);
  writeFile(path("short.pcx"), short_file);

  const Bytes dac_before = dac();
  LoadPcx(path("short.pcx"), Screen, 0, 0, nullptr);
  EXPECT_EQ(dac(), dac_before);
  EXPECT_EQ(Screen[0], 0x05);
  EXPECT_EQ(Screen[2 * 384 * 63 - 1], 0x05);  // two blocks of 384 runs of 63
  EXPECT_EQ(Screen[2 * 384 * 63], 0);         // the partial third block is not decoded

  LoadPcx(path("full.pcx"), Screen, 0, 0, nullptr);
  EXPECT_EQ(dac(), sixBit(testPalette()));  // entry 255 included
  EXPECT_EQ(Screen[kPage - 1], 0x05);

  // With a palette block the DAC is left alone.
  writeFile(path("other.pcx"), pcxEntry(code, Bytes(768, 0x80)));
  LoadPcx(path("other.pcx"), page_.data(), 0, 0, pal_.data());
  EXPECT_EQ(dac(), sixBit(testPalette()));
  EXPECT_EQ(pal_, Bytes(768, 0x20));
}

TEST_F(PcxTest, AShortImageLeavesThePagePartlyWrittenAndThePaletteUnread) {
  Bytes code(3 * 768, 0x09);  // literals: 768 pixels per block
  writeFile(path("s.pcx"), pcxEntry(Bytes(code.begin(), code.begin() + 2 * 768 + 300), {}));
  LoadPcx(path("s.pcx"), page_.data(), 0, 0, pal_.data());
  // Blocks 1 and 2 give 767 pixels each (the last byte of each is carried); the rest waits
  // for a block that never fills.
  EXPECT_EQ(page_[2 * 767 - 1], 0x09);
  EXPECT_EQ(page_[2 * 767], kUnset);
  EXPECT_EQ(pal_, Bytes(768, kUnset));
}

TEST_F(PcxTest, AMissingFileChangesNothing) {
  const Bytes dac_before = dac();
  LoadPcx(path("none.pcx"), page_.data(), 0, 0, pal_.data());
  LoadPcx(path("none.pcx"), Screen, 0, 0, nullptr);
  EXPECT_EQ(page_, Bytes(kPage + kGuard, kUnset));
  EXPECT_EQ(pal_, Bytes(768, kUnset));
  EXPECT_EQ(dac(), dac_before);
}

TEST_F(PcxTest, WriterCodesEachScanlineInRunsOfAtMost63) {
  struct Case {
    const char* name;
    Bytes row;
    Bytes code;  // one scanline, with the pad byte for an odd width
  };
  const Case cases[] = {
      {"literals below C0h, runs and C0h and up as runs",
       {0x05, 0xC8, 0x07, 0x07, 0xBF},
       {0x05, 0xC1, 0xC8, 0xC2, 0x07, 0xBF, 0x00}},
      {"70 equal bytes: 63 then 7", Bytes(70, 0xD0), {0xFF, 0xD0, 0xC7, 0xD0}},
  };
  const Bytes pal = testPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = static_cast<int>(c.row.size());
    Bytes two_rows = c.row;
    two_rows.insert(two_rows.end(), c.row.begin(), c.row.end());
    const Bytes f = EncodePcx(two_rows.data(), w, 2, pal.data());
    const uint8_t hdr[12] = {10, 5, 1, 8, 0, 0, 0, 0, static_cast<uint8_t>(w - 1), 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(f.data(), hdr, 12));
    EXPECT_EQ(f[65], 1);                // planes
    EXPECT_EQ(f[66], (w + 1) / 2 * 2);  // bytes per line, even
    EXPECT_EQ(f[68], 1);                // colour palette
    Bytes expected(f.begin(), f.begin() + 128);
    for (int r = 0; r < 2; ++r) expected.insert(expected.end(), c.code.begin(), c.code.end());
    expected.push_back(0x0C);
    expected.insert(expected.end(), pal.begin(), pal.end());
    EXPECT_EQ(f, expected);
  }
}

// A 320 x 200 picture with long runs on both sides of C0h and busy single pixels.
Bytes testPicture(int w, int h) {
  Bytes pix(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pix[y * w + x] = static_cast<uint8_t>(x < w * 2 / 5 ? y + 150 : x * x + 7 * y);
  return pix;
}

TEST_F(PcxTest, WriterAndLoaderRoundTrip) {
  const Bytes pix = testPicture(320, 200), pal = testPalette();
  writeFile(path("rt.pcx"), EncodePcx(pix.data(), 320, 200, pal.data()));
  LoadPcx(path("rt.pcx"), page_.data(), 0, 0, pal_.data());
  EXPECT_TRUE(std::equal(pix.begin(), pix.end(), page_.begin()));
  EXPECT_EQ(page_[kPage], kUnset);
  EXPECT_EQ(pal_, sixBit(pal));
}

class PcxImageMagickTest : public PcxTest {
 protected:
  void SetUp() override {
    PcxTest::SetUp();
    if (std::system("command -v convert > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  int run(const std::string& cmd) {
    return std::system(("cd " + dir_ + " && " + cmd + " > /dev/null 2>&1").c_str());
  }
};

TEST_F(PcxImageMagickTest, PicturesImageMagickWritesDecodeToItsPixelsAndPalette) {
  // A gradient (long runs, one colour per row) above a fractal (short runs), 256 colours.
  ASSERT_EQ(0, run("convert -size 320x100 gradient:navy-orange \\( -size 320x100 -seed 3 "
                   "plasma:fractal \\) -append -colors 256 -type Palette pcx:im.pcx"));
  ASSERT_EQ(0, run("convert im.pcx -depth 8 rgb:im.rgb"));
  const Bytes file = readFile(path("im.pcx")), rgb = readFile(path("im.rgb"));
  ASSERT_GT(file.size(), 128u + 769u);
  ASSERT_EQ(file[3], 8);   // 8 bits per pixel
  ASSERT_EQ(file[65], 1);  // one plane
  ASSERT_EQ(rgb.size(), 3u * kPage);
  const Bytes pal8(file.end() - 768, file.end());

  LoadPcx(path("im.pcx"), page_.data(), 0, 0, pal_.data());
  EXPECT_EQ(pal_, sixBit(pal8));
  int wrong = 0;
  for (int i = 0; i < kPage; ++i)
    for (int c = 0; c < 3; ++c) wrong += pal8[page_[i] * 3 + c] != rgb[i * 3 + c];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(page_[kPage], kUnset);
}

TEST_F(PcxImageMagickTest, ImageMagickReadsTheWritersPicturesPixelForPixel) {
  const Bytes pal = testPalette();
  for (auto [w, h] : {std::pair{320, 200}, std::pair{17, 5}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Bytes pix = testPicture(w, h);
    writeFile(path("ours.pcx"), EncodePcx(pix.data(), w, h, pal.data()));
    ASSERT_EQ(0, run("convert ours.pcx -depth 8 rgb:ours.rgb"));
    ASSERT_EQ(0, run("convert ours.pcx -format '%w %h' info:size.txt"));
    std::ifstream size_in(path("size.txt"));
    int iw = 0, ih = 0;
    size_in >> iw >> ih;
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    const Bytes rgb = readFile(path("ours.rgb"));
    ASSERT_EQ(rgb.size(), 3u * pix.size());
    int wrong = 0;
    for (size_t i = 0; i < pix.size(); ++i)
      for (int c = 0; c < 3; ++c) wrong += pal[pix[i] * 3 + c] != rgb[i * 3 + c];
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace sf
