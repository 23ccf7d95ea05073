// The PNG frames of a headless run: palette files show exactly the RGB files' picture, the pool
// of encoders publishes the files in order, and a folder that goes away or a disk that fills up
// in the middle of a run ends it with one line and exit code 1, leaving only whole files.
#include "hosts/output/frame_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "hosts/output/frame_files.h"
#include "hosts/output/output_error.h"
#include "hosts/picture/dac.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "support/temp_dir.h"

namespace sf::output {
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) { return testing::FreshDir("frames", name); }

// The picture of a PNG as RGB bytes, and its colour type; empty when it does not decode.
struct Decoded {
  int colour_type = -1;
  std::vector<uint8_t> rgb;
};

Decoded decode(const fs::path& p) {
  Decoded d;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {  // the colour type, from IHDR
    uint8_t head[26] = {};
    if (std::fread(head, 1, sizeof head, f) == sizeof head) d.colour_type = head[25];
    std::fclose(f);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (image.width != 320 || image.height != 200 ||
      !png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr))
    return {};
  return d;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A changing picture: frame k of a test pattern with a palette that moves too.
struct Pattern {
  std::vector<uint8_t> dac = std::vector<uint8_t>(kDacSize);
  std::vector<uint8_t> vram = std::vector<uint8_t>(kPageSize);
  Refresh at(uint32_t k) {
    for (int i = 0; i < kDacSize; ++i) dac[i] = static_cast<uint8_t>((i * 5 + k) & 63);
    for (int p = 0; p < kPageSize; ++p) vram[p] = static_cast<uint8_t>(p / 320 + p % 320 * k);
    return Refresh{k, 0, dac.data(), vram.data(), VideoMode::Mode13h};
  }
};

TEST(FrameFilesTest, PalettePngsShowTheRgbPngsPictureForAWholeStage) {
  machine::dataFileOverride() = STARFOLD_DATA;
  const fs::path dir = freshDir("stage");
  auto run = [&](bool rgb) {
    app::HeadlessOptions o;
    o.stage = "title";  // fades in and out: many palettes, and black
    o.outputs.frames_dir = (dir / (rgb ? "rgb" : "palette")).string();
    o.outputs.frames_rgb = rgb;
    o.limits.keys = app::RunKeys(std::nullopt, true, {});
    EXPECT_EQ(app::RunHeadless(o), 0);
    return fs::path(o.outputs.frames_dir);
  };
  const fs::path palette = run(false), rgb = run(true);
  machine::dataFileOverride().clear();
  const std::vector<std::string> names = namesIn(palette);
  ASSERT_GT(names.size(), 100u);
  ASSERT_EQ(names, namesIn(rgb));
  for (const std::string& name : names) {
    const Decoded p = decode(palette / name), r = decode(rgb / name);
    ASSERT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE) << name;
    ASSERT_EQ(r.colour_type, PNG_COLOR_TYPE_RGB) << name;
    ASSERT_FALSE(p.rgb.empty()) << name;
    ASSERT_EQ(p.rgb, r.rgb) << name;
  }
  fs::remove_all(dir);
}

TEST(FrameFilesTest, RgbConversionAndTextModeAreExact) {
  Pattern pattern;
  const Refresh r = pattern.at(3);
  std::vector<uint8_t> rgb(kPageSize * 3 + 1, 0xAB);  // one guard byte past the picture
  RefreshToRgb(r, rgb.data());
  for (int p : {0, 1, 319, 320, 31999, kPageSize - 1})
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(rgb[3 * p + c], picture::widenDacComponent(r.dac[3 * r.vram[p] + c])) << p;
  EXPECT_EQ(rgb.back(), 0xAB);

  // Text mode: black in both kinds.
  const fs::path dir = freshDir("text");
  const Refresh text{0, 0, pattern.dac.data(), pattern.vram.data(), VideoMode::Text};
  std::string error;
  for (PngKind kind : {PngKind::Palette, PngKind::Rgb}) {
    const fs::path file = dir / "text.png";
    ASSERT_TRUE(WriteRefreshPng(file.string(), text, kind, error)) << error;
    EXPECT_EQ(decode(file).rgb, std::vector<uint8_t>(kPageSize * 3, 0));
  }
  fs::remove_all(dir);
}

// Every file left under a frame's name decodes as a whole picture. Temporaries (hidden, named
// as such) are allowed only where the writer could not reach them any more.
void expectOnlyWholeFrames(const fs::path& dir, bool temporaries_allowed = false) {
  for (const std::string& name : namesIn(dir)) {
    if (temporaries_allowed && name.rfind(".frame_", 0) == 0 && name.size() > 5 &&
        name.substr(name.size() - 5) == ".part")
      continue;
    EXPECT_EQ(name.rfind("frame_", 0), 0u) << name;
    EXPECT_FALSE(decode(dir / name).rgb.empty()) << name;
  }
}

TEST(FrameWriterTest, FramesAppearInOrderWholeAndTheSameForAnyNumberOfWorkers) {
  const fs::path dir = freshDir("order");
  constexpr uint32_t kFrames = 240;
  auto write = [&](const fs::path& into, unsigned workers, std::vector<std::string>* arrivals) {
    fs::create_directories(into);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, into.c_str(),
                                IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE),
              0);
    std::vector<char> events(1 << 16);
    auto drain = [&] {
      for (;;) {
        const ssize_t n = read(watch, events.data(), events.size());
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events.data() + at);
          const std::string name = e->len > 0 ? e->name : "";
          // A file appears under its own name only complete: by a rename of a temporary or a
          // link to an unnamed file, and is never written under it.
          if (name.rfind("frame_", 0) == 0) {
            EXPECT_FALSE(e->mask & (IN_MODIFY | IN_CLOSE_WRITE)) << name << " written in place";
            if (arrivals != nullptr && (e->mask & (IN_MOVED_TO | IN_CREATE)))
              arrivals->push_back(name);
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
    };
    {
      FrameWriter writer(into.string(), PngKind::Palette, workers);
      EXPECT_EQ(writer.workers(), workers);
      Pattern pattern;
      for (uint32_t k = 0; k < kFrames; ++k) {
        writer.submit(pattern.at(k));
        drain();
      }
      writer.finish();
    }
    drain();
    close(watch);
  };
  std::vector<std::string> arrivals;
  write(dir / "many", 8, &arrivals);
  write(dir / "one", 1, nullptr);
  std::vector<std::string> expected;
  for (uint32_t k = 0; k < kFrames; ++k) expected.push_back(FramePath("", k));
  EXPECT_EQ(arrivals, expected);               // in order, each once
  EXPECT_EQ(namesIn(dir / "many"), expected);  // no temporaries left
  std::vector<uint8_t> a, b;
  for (const std::string& name : expected) {
    std::ifstream fa(dir / "many" / name, std::ios::binary),
        fb(dir / "one" / name, std::ios::binary);
    ASSERT_TRUE(std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>()))
        << name;
  }
  fs::remove_all(dir);
}

// A picture drawn again is written from the pixels compressed for it before: each file must
// still be the one its own refresh encodes to, also where only the DAC, one pixel or the mode
// differs, or the page of a text mode refresh.
TEST(FrameWriterTest, PicturesDrawnAgainGiveTheFilesTheirOwnRefreshesEncodeTo) {
  const fs::path dir = freshDir("again");
  Pattern a, b;
  a.at(1);
  b.at(2);
  Pattern one_pixel = a, one_colour = a;
  one_pixel.vram[31999] ^= 1;
  one_colour.dac[767] ^= 1;
  struct Shown {
    const Pattern* picture;
    VideoMode mode;
  };
  const std::vector<Shown> shown = {
      {&a, VideoMode::Mode13h},
      {&a, VideoMode::Mode13h},
      {&b, VideoMode::Mode13h},
      {&one_pixel, VideoMode::Mode13h},
      {&a, VideoMode::Mode13h},
      {&one_colour, VideoMode::Mode13h},
      {&a, VideoMode::Text},
      {&b, VideoMode::Mode13h},
      {&a, VideoMode::Mode13h},
      {&b, VideoMode::Text},
      {&one_colour, VideoMode::Mode13h},
  };
  for (PngKind kind : {PngKind::Palette, PngKind::Rgb}) {
    const fs::path into = dir / (kind == PngKind::Palette ? "palette" : "rgb");
    fs::create_directories(into);
    std::vector<std::vector<uint8_t>> expected;
    {
      FrameWriter writer(into.string(), kind, 3);
      for (uint32_t k = 0; k < shown.size(); ++k) {
        const Refresh r{k, 0, shown[k].picture->dac.data(), shown[k].picture->vram.data(),
                        shown[k].mode};
        std::string error;
        expected.emplace_back();
        ASSERT_TRUE(EncodeRefreshPng(r, kind, expected.back(), error)) << error;
        writer.submit(r);
      }
      writer.finish();
    }
    for (uint32_t k = 0; k < shown.size(); ++k) {
      std::ifstream f(into / FramePath("", k), std::ios::binary);
      const std::vector<uint8_t> got{std::istreambuf_iterator<char>(f),
                                     std::istreambuf_iterator<char>()};
      EXPECT_EQ(got, expected[k]) << k;
    }
  }
  fs::remove_all(dir);
}

// The cache keeps at most its bound of bytes and lets go of the file used longest ago first.
TEST(EncodedFramesTest, KeepsItsBoundAndDropsTheLeastRecentlyUsed) {
  EncodedFrames kept(250);
  auto file = [](size_t n) { return std::make_shared<const std::vector<uint8_t>>(n, 7); };
  const PictureDigest d1{1, 1}, d2{2, 2}, d3{3, 3};
  kept.keep(d1, file(100));
  kept.keep(d2, file(100));
  ASSERT_NE(kept.find(d1), nullptr);  // d1 is now the most recent
  kept.keep(d3, file(100));           // over the bound: d2 goes
  EXPECT_EQ(kept.find(d2), nullptr);
  EXPECT_NE(kept.find(d1), nullptr);
  EXPECT_NE(kept.find(d3), nullptr);
  EXPECT_EQ(kept.bytes(), 200u);
  kept.keep(PictureDigest{4, 4}, file(251));  // larger than the bound: not kept at all
  EXPECT_EQ(kept.bytes(), 200u);
  // The digest tells apart pictures that differ in one bit anywhere, or in their mode only.
  Pattern p;
  const Refresh r = p.at(5);
  const PictureDigest base = DigestPicture(r);
  EXPECT_NE(DigestPicture(Refresh{r.index, 0, r.dac, r.vram, VideoMode::Text}), base);
  for (int at : {0, 767}) {
    p.dac[at] ^= 0x20;
    EXPECT_NE(DigestPicture(r), base) << "dac " << at;
    p.dac[at] ^= 0x20;
  }
  for (int at : {0, 12345, kPageSize - 1}) {
    p.vram[at] ^= 0x80;
    EXPECT_NE(DigestPicture(r), base) << "vram " << at;
    p.vram[at] ^= 0x80;
  }
  EXPECT_EQ(DigestPicture(r), base);
  // The digest of the indices follows the page alone: not the DAC, and in text mode not even
  // the page (a palette file of text mode is a black page).
  const PictureDigest indices = DigestIndices(r);
  p.dac[100] ^= 0x20;
  EXPECT_EQ(DigestIndices(r), indices);
  for (int at : {0, 12345, kPageSize - 1}) {
    p.vram[at] ^= 0x80;
    EXPECT_NE(DigestIndices(r), indices) << "vram " << at;
    p.vram[at] ^= 0x80;
  }
  const Refresh text{r.index, 0, r.dac, r.vram, VideoMode::Text};
  const PictureDigest black = DigestIndices(text);
  EXPECT_NE(black, indices);
  p.vram[7] ^= 1;
  EXPECT_EQ(DigestIndices(text), black);
}

TEST(FrameWriterTest, TwoWritersIntoOneFolderLeaveWholeFramesAndFollowNoPlantedLink) {
  const fs::path dir = freshDir("shared");
  const fs::path into = dir / "frames";
  fs::create_directories(into);
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  constexpr uint32_t kFrames = 40;
  // Links planted under every name of the temporaries' old fixed form.
  for (uint32_t k = 0; k < kFrames; ++k) {
    std::string old_name = FramePath("", k);
    old_name.insert(0, 1, '.');
    fs::create_symlink(victim, into / (old_name + ".part"));
  }
  auto write = [&into](uint32_t shift) {
    try {
      FrameWriter writer(into.string(), PngKind::Rgb, 2);
      Pattern pattern;
      for (uint32_t k = 0; k < kFrames; ++k) {
        Refresh r = pattern.at(k + shift);
        r.index = k;
        writer.submit(r);
      }
      writer.finish();
    } catch (const OutputError& e) {
      ADD_FAILURE() << e.what();
    }
  };
  std::thread a(write, 0), b(write, 1000);
  a.join();
  b.join();
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  size_t frames = 0;
  for (const std::string& name : namesIn(into)) {
    if (name[0] == '.') {
      EXPECT_TRUE(fs::is_symlink(into / name)) << name << " left behind";
      continue;
    }
    ++frames;
    EXPECT_EQ(decode(into / name).rgb.size(), 320u * 200 * 3) << name << " is not whole";
  }
  EXPECT_EQ(frames, kFrames);
  fs::remove_all(dir);
}

TEST(FrameWriterTest, AFolderThatGoesAwayMidRunIsOneLineAndExitOne) {
  const fs::path dir = freshDir("gone");
  headless::HeadlessConfig config;
  config.frames_dir = (dir / "frames").string();
  config.frame_workers = 4;
  hosts::RunLimits limits;
  limits.until_ns = 60'000'000'000;
  ::testing::internal::CaptureStderr();
  const int code = app::RunHeadlessProgram(config, limits, [&] {
    Machine& m = machine::machine();
    m.setMode(VideoMode::Mode13h);
    for (int frame = 0;; ++frame) {
      m.vram()[frame] = static_cast<uint8_t>(frame);
      if (frame == 40) fs::rename(config.frames_dir, dir / "moved");
      m.waitRetrace();
    }
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  // The file could not be created, or its temporary not renamed.
  const bool names_the_frame =
      err.rfind("starfold: cannot create " + config.frames_dir + "/frame_", 0) == 0 ||
      err.rfind("starfold: cannot write " + config.frames_dir + "/frame_", 0) == 0;
  EXPECT_TRUE(names_the_frame) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  expectOnlyWholeFrames(dir / "moved", true);  // moved away while frames were being written
  fs::remove_all(dir);
}

TEST(FrameWriterTest, AFullDiskMidRunIsOneLineAndExitOneWithOnlyWholeFilesLeft) {
  // A small file system of its own, in a private mount namespace (needs the right to mount).
  const fs::path dir = freshDir("full");
  const fs::path frames = dir / "mnt" / "frames";
  fs::create_directories(dir / "mnt");
  const fs::path err = dir / "err", listing = dir / "listing";
  const std::string script = "mount -t tmpfs -o size=8m tmpfs '" + (dir / "mnt").string() +
                             "' || exit 77; '" + STARFOLD_BIN + "' --headless --data '" +
                             STARFOLD_DATA + "' --until 30 --frames '" + frames.string() + "' 2>'" +
                             err.string() + "'; echo $?; cp -r '" + frames.string() + "' '" +
                             (dir / "copy").string() + "'";
  const std::string cmd = "unshare -m sh -c \"$0\" >'" + listing.string() + "' 2>/dev/null";
  const int status = ::setenv("STARFOLD_TEST_SCRIPT", script.c_str(), 1) == 0
                         ? std::system(("sh -c '" + cmd + "' \"$STARFOLD_TEST_SCRIPT\"").c_str())
                         : -1;
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  std::ifstream in(listing);
  int code = -1;
  in >> code;
  std::ifstream e(err);
  const std::string line((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(line.rfind("starfold: cannot write " + frames.string() + "/frame_", 0), 0u) << line;
  EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  ASSERT_TRUE(fs::is_directory(dir / "copy"));
  EXPECT_FALSE(namesIn(dir / "copy").empty());  // it failed in the middle
  expectOnlyWholeFrames(dir / "copy");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sf::output
