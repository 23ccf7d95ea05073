// The overlay and the screenshots: what they draw and write, and that neither touches the
// machine's picture. The window tests skip without a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "hosts/player/overlay.h"
#include "hosts/player/screenshot.h"
#include "hosts/player/seek_bar.h"
#include "hosts/sdl/realtime.h"
#include "hosts/sdl/window.h"
#include "machine/bios_font.h"
#include "machine/machine.h"
#include "support/sdl_keys.h"
#include "support/temp_dir.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) { return testing::FreshDir("sdl", name); }

// A PNG as 8-bit RGB rows; empty when it cannot be read.
struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
Png readPng(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  return out;
}

TEST(SdlOverlayTest, TextIsTheFontsDotsScaledOnATranslucentBox) {
  OverlayImage image;
  EXPECT_TRUE(image.draw({"A", "fps 60"}, 2));
  EXPECT_FALSE(image.draw({"A", "fps 60"}, 2));  // the same: nothing new to upload
  const int pad = OverlayImage::kPadding;
  ASSERT_EQ(image.width(), (6 * 8 + 2 * pad) * 2);
  ASSERT_EQ(image.height(), (2 * 16 + 2 * pad) * 2);
  const uint8_t* glyph = kBiosFont8x16 + 'A' * 16;
  int ink = 0;
  for (int gy = 0; gy < 16; ++gy)
    for (int gx = 0; gx < 8; ++gx) {
      const bool dot = (glyph[gy] & (0x80 >> gx)) != 0;
      ink += dot;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = (pad + gx) * 2 + dx, y = (pad + gy) * 2 + dy;
          EXPECT_EQ(image.pixels()[y * image.width() + x],
                    dot ? OverlayImage::kInk : OverlayImage::kBox);
        }
    }
  EXPECT_GT(ink, 10);
  // The lines tell what the player knows.
  OverlayInfo info;
  info.stage = "fire";
  info.show_time_ns = 96'110'077'000;
  info.music = true;
  info.order = 14;
  info.row = 3;
  info.fps = 60;
  info.muted = true;
  info.paused = true;
  EXPECT_EQ(OverlayLines(info),
            (std::vector<std::string>{"stage  fire", "time   1:36.11", "music  order 14 row 3",
                                      "fps    60", "volume muted", "paused"}));
}

TEST(SdlScreenshotTest, ThePictureAt320x200AndAtTheWindowsSizeNamedByTheTime) {
  const fs::path dir = freshDir("shots");
  std::vector<uint8_t> vram(kPageSize), dac(kDacSize, 0);
  for (int i = 0; i < kPageSize; ++i) vram[i] = static_cast<uint8_t>((i % kScreenWidth) / 160);
  dac[3] = 63;  // colour 1: red (6-bit 63 widens to 255)
  for (int round = 0; round < 2; ++round) {
    const ScreenshotResult r =
        WriteScreenshots(vram.data(), dac.data(), 800, 600, dir.string(), "20260101-120000-000");
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.paths.size(), 2u);
    // A second one in the same millisecond does not overwrite the first.
    const std::string base =
        round == 0 ? "starfold-20260101-120000-000" : "starfold-20260101-120000-000-2";
    EXPECT_EQ(fs::path(r.paths[0]).filename(), base + "-320x200.png");
    EXPECT_EQ(fs::path(r.paths[1]).filename(), base + "-800x600.png");
    const Png small = readPng(r.paths[0]), large = readPng(r.paths[1]);
    ASSERT_EQ(small.w, 320);
    ASSERT_EQ(small.h, 200);
    ASSERT_EQ(large.w, 800);
    ASSERT_EQ(large.h, 600);
    // Left half black, right half red, in both.
    EXPECT_EQ(small.rgb[0], 0);
    EXPECT_EQ(small.rgb[3 * 319], 255);
    EXPECT_EQ(large.rgb[3 * 10], 0);
    EXPECT_EQ(large.rgb[3 * (800 * 300 + 790)], 255);
  }
  // A folder that cannot be written to: one error, nothing claimed.
  const ScreenshotResult bad =
      WriteScreenshots(vram.data(), dac.data(), 0, 0, (dir / "missing").string(), "x");
  EXPECT_NE(bad.error.find("No such file or directory"), std::string::npos) << bad.error;
  EXPECT_TRUE(bad.paths.empty());
}

// In the window's own surface (the CPU form, as under Xvfb) the overlay lies over the picture
// at the window's resolution, one window pixel per dot at scale 1, and the seek bar along its
// bottom; the picture drawn for any other use has none of them.
TEST(SdlOverlayTest, LiesOverThePictureInTheWindowOnly) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
  {
    std::unique_ptr<Window> window;
    try {
      RealTimeOptions options;
      options.scale = 2;
      window = std::make_unique<Window>(options);
    } catch (const RealTimeError& e) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << e.what();
    }
    if (const std::string name = window->rendererName(); name.rfind("window surface", 0) != 0) {
      window.reset();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << "the window draws through " << name;
    }
    const std::vector<uint8_t> vram(kPageSize, 0), dac(kDacSize, 0);  // all black
    window->setPicture(vram.data(), dac.data());
    OverlayImage image;
    image.draw({"A"}, 1);
    window->setOverlay(&image, true);
    SeekBar bar("", {"one"});
    bar.stageSeen("one", 0);
    bar.setNow(10'000'000'000);
    SeekBarImage bar_image;
    const PictureLayout before = window->layout();
    bar_image.draw(bar, before.w, 1, -1);
    window->setBar(&bar_image, true);
    window->present();
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(window->id()));
    ASSERT_NE(surface, nullptr);
    const PictureLayout l = window->layout();
    const int margin = std::max(4, l.h / 60);
    auto at = [&](int x, int y) {
      return static_cast<const uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x] &
             0xFFFFFFu;
    };
    const int pad = OverlayImage::kPadding;
    // The first dot of the A, in the font's rows.
    const uint8_t* glyph = kBiosFont8x16 + 'A' * 16;
    int gx = -1, gy = 0;
    for (; gy < 16 && gx < 0; ++gy)
      for (int x = 0; x < 8 && gx < 0; ++x)
        if (glyph[gy] & (0x80 >> x)) gx = x;
    ASSERT_GE(gx, 0);
    --gy;
    EXPECT_EQ(at(l.x + margin + pad + gx, l.y + margin + pad + gy), 0xFFFFFFu);  // ink
    EXPECT_EQ(at(l.x + margin + 1, l.y + margin + 1), 0u);  // the box over black stays black
    EXPECT_EQ(at(l.x + l.w / 2, l.y + l.h / 2), 0u);        // the picture elsewhere
    // The bar's track, played to its end, across the bottom rows; with the overlay and alone.
    const int track_y = l.y + l.h - bar_image.height() + 23;
    EXPECT_EQ(at(l.x + l.w / 2, track_y), SeekBarImage::kPlayed & 0xFFFFFFu);
    window->setOverlay(nullptr, false);
    window->repaintAll();
    window->present();
    EXPECT_EQ(at(l.x + l.w / 2, track_y), SeekBarImage::kPlayed & 0xFFFFFFu);
    EXPECT_EQ(at(l.x + margin + pad + gx, l.y + margin + pad + gy), 0u);  // the overlay is gone
    std::vector<uint32_t> offscreen;
    ASSERT_TRUE(window->renderOffscreen(l.w, l.h, offscreen));
    for (uint32_t p : offscreen) ASSERT_EQ(p & 0xFFFFFFu, 0u);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

using sf::testing::PressKey;

TEST(SdlOverlayTest, TheTitleTellsTheStageAndThePause) {
  EXPECT_EQ(WindowTitle("starfold", "", false), "starfold");
  EXPECT_EQ(WindowTitle("starfold", "fire", false), "starfold - fire");
  EXPECT_EQ(WindowTitle("starfold", "fire", true), "starfold - fire (paused)");
  EXPECT_EQ(WindowTitle("starfold", "", true), "starfold (paused)");
}

// A key's note, the key help and the seek bar (up once the mouse moved) show in the window with
// the overlay off, and none reaches video memory, the pictures handed on or a screenshot taken
// while they are up: the picture is black throughout, so any of their ink in the files would
// show. The keep-settings key hands on the settings the keys left.
TEST(SdlOverlayTest, NotesAndTheKeyHelpStayOutOfEveryOutput) {
  const fs::path dir = freshDir("window_notes");
  RealTimeOptions options;
  options.scale = 1;
  options.screenshot_dir = dir.string();
  options.volume = 70;
  options.stages = {"one"};
  std::vector<KeptSettings> kept;  // the main thread's, read after the run
  options.keep_settings = [&kept](const KeptSettings& k) {
    kept.push_back(k);
    return std::string("settings kept");
  };
  std::atomic<int> differing{0};
  const std::vector<uint8_t> black(kPageSize, 0);
  setPictureObserverForTesting([&](const Refresh& r) {
    if (r.mode == VideoMode::Mode13h && std::memcmp(r.vram, black.data(), kPageSize) != 0)
      ++differing;
  });
  bool vram_kept = true;
  RealTimeStats stats;
  try {
    runRealTime(
        options, {},
        [&](Host& host) {
          Machine m(host);
          setMachine(&m);
          m.setMode(VideoMode::Mode13h);
          std::memset(m.vram(), 0, kPageSize);
          m.noteVideoWrite();
          m.event(ShowEvent::stageBegin("one"));
          for (int i = 0; i < 40; ++i) {
            if (i == 5) PressKey(SDL_SCANCODE_SEMICOLON, SDLK_m);  // mute, by the layout's M
            if (i == 15) PressKey(SDL_SCANCODE_F1, SDLK_F1);       // the key help on
            if (i == 20) {
              SDL_Event e{};
              e.type = SDL_MOUSEMOTION;
              e.motion.xrel = 5;
              SDL_PushEvent(&e);
            }
            if (i == 25) PressKey(SDL_SCANCODE_F12, SDLK_F12);
            if (i == 30) PressKey(SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL);  // keep the settings
            m.waitRetrace();
            vram_kept = vram_kept && std::memcmp(m.vram(), black.data(), kPageSize) == 0;
            m.delay(5);
          }
          setMachine(nullptr);
          return 0;
        },
        &stats);
  } catch (const RealTimeError& e) {
    setPictureObserverForTesting({});
    GTEST_SKIP() << e.what();
  }
  setPictureObserverForTesting({});
  EXPECT_TRUE(vram_kept);
  EXPECT_EQ(differing.load(), 0);
  EXPECT_GT(stats.note_presents, 0u);
  EXPECT_GT(stats.help_presents, 0u);
  EXPECT_GT(stats.bar_presents, 0u);
  EXPECT_EQ(stats.overlay_presents, 0u);  // the overlay itself stayed off
  EXPECT_EQ(stats.screenshots, 1u);
  // Ctrl+S handed on what the keys had set: muted, so volume 0; the window as opened.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].volume, 0);
  EXPECT_FALSE(kept[0].fullscreen);
  EXPECT_EQ(kept[0].scale, 1);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    const Png p = readPng(e.path());
    ASSERT_GT(p.w, 0) << e.path();
    for (uint8_t c : p.rgb) ASSERT_EQ(c, 0) << e.path();
  }
  EXPECT_EQ(files, 2);
}

// With the overlay on and a screenshot taken, the machine's video memory and every picture
// handed to the window stay exactly what the program drew; the overlay was presented and the
// screenshot written into the folder asked for.
TEST(SdlOverlayTest, NeverEntersVideoMemoryOrThePicturesHandedOn) {
  const fs::path dir = freshDir("window_shots");
  RealTimeOptions options;
  options.scale = 1;
  options.overlay = true;
  options.screenshot_dir = dir.string();
  std::vector<uint8_t> drawn(kPageSize);
  for (int i = 0; i < kPageSize; ++i) drawn[i] = static_cast<uint8_t>(i * 7);
  std::atomic<int> differing{0}, seen{0};
  setPictureObserverForTesting([&](const Refresh& r) {
    ++seen;
    if (r.mode == VideoMode::Mode13h && std::memcmp(r.vram, drawn.data(), kPageSize) != 0)
      ++differing;
  });
  bool vram_kept = true;
  RealTimeStats stats;
  try {
    runRealTime(
        options, {},
        [&](Host& host) {
          Machine m(host);
          setMachine(&m);
          m.setMode(VideoMode::Mode13h);
          std::memcpy(m.vram(), drawn.data(), kPageSize);
          m.noteVideoWrite();
          for (int i = 0; i < 50; ++i) {
            if (i == 10) PressKey(SDL_SCANCODE_F12);
            if (i == 20) PressKey(SDL_SCANCODE_TAB);  // off
            if (i == 30) PressKey(SDL_SCANCODE_TAB);  // on again
            m.waitRetrace();
            vram_kept = vram_kept && std::memcmp(m.vram(), drawn.data(), kPageSize) == 0;
            m.delay(5);
          }
          setMachine(nullptr);
          return 0;
        },
        &stats);
  } catch (const RealTimeError& e) {
    setPictureObserverForTesting({});
    GTEST_SKIP() << e.what();
  }
  setPictureObserverForTesting({});
  EXPECT_TRUE(vram_kept);
  EXPECT_GT(seen.load(), 0);
  EXPECT_EQ(differing.load(), 0);
  EXPECT_GT(stats.overlay_presents, 0u);
  EXPECT_EQ(stats.screenshots, 1u);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    const Png p = readPng(e.path());
    EXPECT_TRUE((p.w == 320 && p.h == 200) || (p.w == 320 && p.h == 240)) << e.path();
  }
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace sf::sdl
