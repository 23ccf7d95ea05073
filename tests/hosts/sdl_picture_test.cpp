// The sharp scaler's layout and colours, and what the window really draws.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosts/picture/picture.h"
#include "hosts/sdl/surface_presenter.h"
#include "hosts/sdl/window.h"
#include "hosts/sdl/x11_window.h"
#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::picture;  // the picture as every host shows it
namespace {

TEST(SdlPictureLayoutTest, FitsA43RectangleAndPicksWholeFactors) {
  struct Case {
    int out_w, out_h;
    int x, y, w, h, fx, fy;
    bool exact;
  };
  const Case cases[] = {
      {1600, 1200, 0, 0, 1600, 1200, 5, 6, true},     // scale 5: 5 x 6 blocks
      {640, 480, 0, 0, 640, 480, 2, 3, false},        // scale 2: enlarged to 640 x 600
      {320, 240, 0, 0, 320, 240, 1, 2, false},        // scale 1
      {1920, 1080, 240, 0, 1440, 1080, 5, 6, false},  // desktop fullscreen: bars left and right
      {1280, 1080, 0, 60, 1280, 960, 4, 5, false},    // bars above and below
      {3200, 2400, 0, 0, 3200, 2400, 10, 12, true},   // scale 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.out_w << " x " << c.out_h);
    const PictureLayout l = layoutPicture(c.out_w, c.out_h);
    EXPECT_EQ(l.x, c.x);
    EXPECT_EQ(l.y, c.y);
    EXPECT_EQ(l.w, c.w);
    EXPECT_EQ(l.h, c.h);
    EXPECT_EQ(l.factor_x, c.fx);
    EXPECT_EQ(l.factor_y, c.fy);
    EXPECT_EQ(l.exact, c.exact);
  }
}

TEST(SdlPictureLayoutTest, EmptyOutputAndTextureLimit) {
  EXPECT_EQ(layoutPicture(0, 0).w, 0);
  EXPECT_EQ(layoutPicture(100, 0).h, 0);
  // The enlargement stays inside the renderer's largest texture.
  const PictureLayout l = layoutPicture(7680, 4320, 4096, 4096);
  EXPECT_EQ(l.factor_x, 12);
  EXPECT_EQ(l.factor_y, 20);
  EXPECT_FALSE(l.exact);
}

TEST(SdlPictureLayoutTest, DefaultScaleIsTheLargestThatFits) {
  struct Case {
    int w, h, scale;
  };
  const Case cases[] = {{1920, 1080, 4}, {1920, 1050, 4}, {1600, 1200, 5},
                        {1599, 1200, 4}, {3840, 2160, 9}, {300, 200, 1}};
  for (const Case& c : cases) EXPECT_EQ(defaultWindowScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

TEST(SdlPictureColoursTest, DacComponentsWidenToFullRange) {
  EXPECT_EQ(widenDacComponent(0), 0);
  EXPECT_EQ(widenDacComponent(63), 255);
  EXPECT_EQ(widenDacComponent(32), 130);
  EXPECT_EQ(widenDacComponent(1), 4);
  std::vector<uint8_t> vram(kPageSize, 0);
  std::vector<uint8_t> dac(kDacSize, 0);
  dac[3 * 7 + 0] = 63, dac[3 * 7 + 1] = 32, dac[3 * 7 + 2] = 1;
  vram[kScreenWidth * 199 + 319] = 7;
  std::vector<uint32_t> out(400 * kScreenHeight, 1);
  convertFrame(vram.data(), dac.data(), out.data(), 400);
  EXPECT_EQ(out[400 * 199 + 319], 0xFFFF8204u);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[320], 1u);  // past the row: the pitch is kept
}

// Scaling some source rows writes exactly the output rows that take them, as the whole scale
// writes them, and nothing else.
TEST(SdlPictureScalerTest, ChangedRowsAreScaledAsTheWholePictureIs) {
  std::mt19937 rng(99);
  std::vector<uint32_t> src(kPageSize);
  for (auto& p : src) p = 0xFF000000u | (rng() & 0xFFFFFFu);
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1440, 1080}, std::pair{1280, 960}}) {
    SCOPED_TRACE(w);
    const PictureLayout l = layoutPicture(w, h);
    SharpScaler scaler;
    scaler.configure(l.w, l.h, l.factor_x, l.factor_y);
    std::vector<uint32_t> whole(static_cast<size_t>(l.w) * l.h, 1);
    scaler.scale(src.data(), whole.data(), l.w);
    for (const auto& [first, last] : {std::pair{0, 0}, std::pair{57, 90}, std::pair{199, 199}}) {
      std::vector<uint32_t> part(whole.size(), 1);
      const auto [begin, end] = scaler.scaleRows(src.data(), part.data(), l.w, first, last);
      ASSERT_LT(begin, end);
      for (int y = 0; y < l.h; ++y) {
        const bool written = y >= begin && y < end;
        for (int x = 0; x < l.w; ++x) {
          const uint32_t want = written ? whole[static_cast<size_t>(y) * l.w + x] : 1u;
          ASSERT_EQ(part[static_cast<size_t>(y) * l.w + x], want) << x << "," << y;
        }
      }
    }
  }
}

// Every output pixel is the two stages done one after the other: the picture enlarged by the
// whole factors, then sampled linearly at the output pixel's centre (columns first, each channel
// rounded down), for outputs that mix no columns, some, and both ways.
TEST(SdlPictureScalerTest, EveryPixelIsTheEnlargedPictureSampledLinearly) {
  std::mt19937 rng(7);
  std::vector<uint32_t> src(kPageSize);
  for (auto& p : src) p = 0xFF000000u | (rng() & 0xFFFFFFu);
  // The sample of an enlarged axis of `in` x `factor` at output `o` of `out`: two source
  // indices and the second's weight in 256ths.
  struct Sample {
    int a, b, w;
  };
  const auto sample = [](int o, int out, int in, int factor) {
    const int enlarged = in * factor;
    const double e = std::clamp((o + 0.5) * enlarged / out - 0.5, 0.0, enlarged - 1.0);
    const int t = static_cast<int>(e);
    const int a = t / factor, b = std::min(t + 1, enlarged - 1) / factor;
    return Sample{a, b, a == b ? 0 : static_cast<int>(std::lround((e - t) * 256))};
  };
  const auto mix = [](uint32_t p, uint32_t q, int w) {
    uint32_t r = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      const uint32_t c = (((p >> shift) & 255) * (256 - w) + ((q >> shift) & 255) * w) >> 8;
      r |= c << shift;
    }
    return r;
  };
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{1440, 1080}, std::pair{1000, 700}}) {
    SCOPED_TRACE(w);
    const PictureLayout l = layoutPicture(w, h);
    SharpScaler scaler;
    scaler.configure(l.w, l.h, l.factor_x, l.factor_y);
    std::vector<uint32_t> out(static_cast<size_t>(l.w) * l.h);
    scaler.scale(src.data(), out.data(), l.w);
    for (int y = 0; y < l.h; ++y) {
      const Sample sy = sample(y, l.h, kScreenHeight, l.factor_y);
      for (int x = 0; x < l.w; ++x) {
        const Sample sx = sample(x, l.w, kScreenWidth, l.factor_x);
        const auto row = [&](int r) {
          return mix(src[r * kScreenWidth + sx.a], src[r * kScreenWidth + sx.b], sx.w);
        };
        ASSERT_EQ(out[static_cast<size_t>(y) * l.w + x], mix(row(sy.a), row(sy.b), sy.w))
            << x << "," << y;
      }
    }
  }
}

// What the renderer draws, read back from an offscreen target: with the renderer chosen
// automatically, with SDL's GL renderer (the texture form of the scaler) and with its software
// renderer (the CPU form) asked for by name.
class SdlWindowDrawTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    const std::string driver = GetParam();
    if (!driver.empty()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver.c_str());
    try {
      window_ = std::make_unique<Window>(RealTimeOptions{});
    } catch (const RealTimeError& e) {
      GTEST_SKIP() << e.what();
    }
    RecordProperty("renderer", window_->rendererName());
    std::mt19937 rng(1234);
    vram_.resize(kPageSize);
    dac_.resize(kDacSize);
    for (auto& v : vram_) v = static_cast<uint8_t>(rng());
    for (auto& v : dac_) v = static_cast<uint8_t>(rng() & 63);
    expandDac(dac_.data(), colours_);
    window_->setPicture(vram_.data(), dac_.data());
  }
  void TearDown() override {
    window_.reset();
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  uint32_t source(int x, int y) const { return colours_[vram_[y * kScreenWidth + x]]; }

  std::unique_ptr<Window> window_;
  std::vector<uint8_t> vram_, dac_;
  uint32_t colours_[256];
};

TEST_P(SdlWindowDrawTest, ScaleFiveIsExactFiveBySixBlocks) {
  std::vector<uint32_t> px;
  ASSERT_TRUE(window_->renderOffscreen(1600, 1200, px)) << SDL_GetError();
  int wrong = 0;
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      if ((px[y * 1600 + x] | 0xFF000000u) != source(x / 5, y / 6)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

// Letterboxed and filtered: the bars are black; a pixel whose filter taps all fall inside one
// source pixel is that pixel's colour exactly, any other one lies between its neighbours.
TEST_P(SdlWindowDrawTest, FullscreenIsLetterboxedAndSharp) {
  const int W = 1920, H = 1080;
  std::vector<uint32_t> px;
  ASSERT_TRUE(window_->renderOffscreen(W, H, px)) << SDL_GetError();
  const PictureLayout l = layoutPicture(W, H);
  const int ew = kScreenWidth * l.factor_x, eh = kScreenHeight * l.factor_y;
  // Source pixels under the two filter taps of output column / row `o`, with a quarter of an
  // enlarged texel of slack for the renderer's rounding.
  auto span = [](int o, int size, int enlarged, int factor, int limit, int& lo, int& hi) {
    const double e = (o + 0.5) * enlarged / size - 0.5;
    lo = std::clamp(static_cast<int>(std::floor(e - 0.25)), 0, enlarged - 1) / factor;
    hi = std::clamp(static_cast<int>(std::floor(e + 0.25)) + 1, 0, enlarged - 1) / factor;
    hi = std::min(hi, limit - 1);
  };
  int exact_checked = 0, wrong = 0, black_wrong = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint32_t p = px[y * W + x] & 0xFFFFFFu;
      if (x < l.x || x >= l.x + l.w || y < l.y || y >= l.y + l.h) {
        black_wrong += p != 0;
        continue;
      }
      int x0, x1, y0, y1;
      span(x - l.x, l.w, ew, l.factor_x, kScreenWidth, x0, x1);
      span(y - l.y, l.h, eh, l.factor_y, kScreenHeight, y0, y1);
      if (x0 == x1 && y0 == y1) {
        ++exact_checked;
        wrong += p != (source(x0, y0) & 0xFFFFFFu);
        continue;
      }
      for (int shift = 0; shift < 24; shift += 8) {
        int lo = 255, hi = 0;
        for (int sy = y0; sy <= y1; ++sy)
          for (int sx = x0; sx <= x1; ++sx) {
            const int c = (source(sx, sy) >> shift) & 255;
            lo = std::min(lo, c), hi = std::max(hi, c);
          }
        const int c = (p >> shift) & 255;
        if (c < lo - 1 || c > hi + 1) {
          ++wrong;
          break;
        }
      }
    }
  }
  EXPECT_EQ(black_wrong, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(exact_checked, l.w * l.h / 4);  // most of the picture is untouched by the filter
}

// In the window's own surface a new picture redraws only its changed rows; what the window
// holds after a run of pictures is what drawing the last one whole gives.
TEST_P(SdlWindowDrawTest, ChangedRowsLeaveTheWindowAsAWholeDrawWould) {
  if (window_->rendererName().rfind("window surface", 0) != 0)
    GTEST_SKIP() << "the window draws through " << window_->rendererName();
  window_->setVisible(true);
  window_->present();
  std::vector<uint8_t> next = vram_;
  for (const auto& [first, last] : {std::pair{50, 80}, std::pair{199, 199}, std::pair{0, 3}}) {
    for (int y = first; y <= last; ++y)
      for (int x = 0; x < kScreenWidth; ++x) ++next[y * kScreenWidth + x];
    window_->setPicture(next.data(), dac_.data());
    window_->present();
  }
  window_->setPicture(next.data(), dac_.data());  // the same again: nothing to draw
  window_->present();
  SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(window_->id()));
  ASSERT_NE(surface, nullptr);
  std::vector<uint32_t> whole;
  ASSERT_TRUE(window_->renderOffscreen(surface->w, surface->h, whole));
  int wrong = 0;
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x)
      wrong += (static_cast<const uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x] |
                0xFF000000u) != (whole[static_cast<size_t>(y) * surface->w + x] | 0xFF000000u);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, SdlWindowDrawTest, ::testing::Values("", "opengl", "software"),
                         [](const auto& p) {
                           return std::string(*p.param ? p.param : "automatic");
                         });

// The window's surface keeps its bars from one picture to the next, and only the picture is
// sent again; once the window says its content may be gone (exposed, resized, fullscreen) the
// next present paints the bars too, over whatever lay there.
TEST(SdlSurfacePresenterTest, RepaintsTheBarsWhenAskedTo) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("bars", 0, 0, 800, 480, SDL_WINDOW_HIDDEN);
  if (w == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    GTEST_SKIP() << SDL_GetError();
  }
  {
    SurfacePresenter p(w);
    ASSERT_TRUE(p.recreate());
    std::vector<uint8_t> vram(machine::kPageSize, 1), dac(machine::kDacSize, 63);
    p.setPicture(vram.data(), dac.data());
    p.present();
    SDL_Surface* s = SDL_GetWindowSurface(w);
    ASSERT_NE(s, nullptr);
    auto corner = [s] { return static_cast<const uint32_t*>(s->pixels)[0] & 0xFFFFFFu; };
    ASSERT_EQ(corner(), 0u) << "the left bar is black";
    static_cast<uint32_t*>(s->pixels)[0] = 0xFF0000u;  // another window's picture in the bar
    p.present();
    EXPECT_EQ(corner(), 0xFF0000u) << "an ordinary present leaves the bars";
    p.repaintAll();
    p.present();
    EXPECT_EQ(corner(), 0u);
  }
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Without a window manager (as under a bare Xvfb) fullscreen still fills the display: the X
// window itself takes the display's size, the picture is laid out for the window it has and
// centred in it, and going back gives the window its size again; whether the run starts in a
// window or in fullscreen.
TEST(SdlFullscreenTest, WithoutAWindowManagerTheWindowFillsTheDisplayAndComesBack) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
  for (const bool start_fullscreen : {false, true}) {
    SCOPED_TRACE(start_fullscreen ? "started fullscreen" : "started in a window");
    RealTimeOptions options;
    options.scale = 2;
    options.fullscreen = start_fullscreen;
    std::unique_ptr<Window> window;
    try {
      window = std::make_unique<Window>(options);
    } catch (const RealTimeError& e) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << e.what();
    }
    SDL_Window* sdl = SDL_GetWindowFromID(window->id());
    int w = 0, h = 0;
    if (FullscreenRequestsHonoured(sdl) || !X11WindowSize(sdl, w, h)) {
      window.reset();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << "a window manager (or no X11) makes the window fullscreen";
    }
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    const std::vector<uint8_t> vram(kPageSize, 1), dac(kDacSize, 63);
    window->setPicture(vram.data(), dac.data());
    window->setVisible(true);
    auto settle = [&] {
      for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
      }
      window->present();
    };
    // The picture is laid out in the window the server has, and centred there.
    auto expectLaidOutIn = [&](int want_w, int want_h) {
      ASSERT_TRUE(X11WindowSize(sdl, w, h));
      EXPECT_EQ(w, want_w);
      EXPECT_EQ(h, want_h);
      const PictureLayout l = window->layout();
      EXPECT_EQ(2 * l.x + l.w, w);
      EXPECT_EQ(2 * l.y + l.h, h);
      EXPECT_TRUE(l.w == w || l.h == h);
    };
    settle();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      if (window->fullscreen()) {
        expectLaidOutIn(display.w, display.h);
      } else {
        expectLaidOutIn(640, 480);
      }
      window->toggleFullscreen();
      settle();
    }
    window.reset();
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace sf::sdl
