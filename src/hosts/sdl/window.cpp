// The SDL window and its choice of renderer and presenter. See window.h and presenter.h.
#include "hosts/sdl/window.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/sdl/renderer_presenters.h"
#include "hosts/sdl/surface_presenter.h"
#include "hosts/sdl/x11_window.h"
#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

std::string sdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// Whether a GL renderer runs on a software rasteriser (Mesa's llvmpipe or softpipe, as with
// Xvfb). Drawing textures there costs more CPU than SDL's own software renderer with the
// CPU scaler.
bool onSoftwareGl(const SDL_RendererInfo& info) {
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(name, soft) != nullptr) return true;
  return false;
}

int softwareRendererIndex() {
  const int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "software") == 0) return i;
  }
  return -1;
}

}  // namespace

Window::Window(const RealTimeOptions& options) : fullscreen_(options.fullscreen) {
  SDL_Rect usable{0, 0, 0, 0};
  const bool desktop_known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  if (!desktop_known) usable = SDL_Rect{0, 0, 640, 480};
  const int fits = defaultWindowScale(usable.w, usable.h);
  int scale = options.scale;
  if (scale <= 0) {
    scale = fits;
  } else if (desktop_known && scale > fits) {
    std::fprintf(stderr,
                 "starfold: a window of scale %d (%d x %d) is larger than the desktop (%d x %d): "
                 "scale %d (%d x %d)\n",
                 scale, kScaleUnitWidth * scale, kScaleUnitHeight * scale, usable.w, usable.h, fits,
                 kScaleUnitWidth * fits, kScaleUnitHeight * fits);
    scale = fits;
  }
  scale_ = scale;
  title_ = options.title;
  // Made as a window, and made fullscreen once it is known who does that.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScaleUnitWidth * scale, kScaleUnitHeight * scale, flags);
  if (window_ == nullptr) throw RealTimeError(sdlError("cannot open the window"));
  SDL_SetWindowMinimumSize(window_, kScaleUnitWidth, kScaleUnitHeight);
  own_fullscreen_ = !FullscreenRequestsHonoured(window_);
  if (fullscreen_) applyFullscreen();
  openRenderer(options.vsync);
  if (renderer_ == nullptr && !surface_) {
    const std::string message = sdlError("cannot open a renderer");
    SDL_DestroyWindow(window_);
    throw RealTimeError(message);
  }
  if (surface_) {
    presenter_ = std::make_unique<SurfacePresenter>(window_);
  } else if (cpu_texture_) {
    presenter_ = std::make_unique<CpuTexturePresenter>(renderer_, info_, scaled_format_);
  } else {
    presenter_ = std::make_unique<GpuPresenter>(renderer_, info_);
  }
  recreateTextures();
}

Window::~Window() {
  setPointerHidden(false);
  presenter_.reset();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Window::openRenderer(bool vsync) {
  const Uint32 flags = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  // SDL's software renderer is to put its pixels on the screen directly (X11 shared memory),
  // not through GL. An environment setting of the user's still wins.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool driver_chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  // Mesa's software rasteriser starts a thread per core with its first context, and they stay
  // for the life of the process even when that renderer is dropped; the look at the GL takes
  // none. A setting of the user's still wins, and the process environment is left as it was.
  const bool set_threads = !driver_chosen && std::getenv("LP_NUM_THREADS") == nullptr;
  const bool set_cache = !driver_chosen && std::getenv("MESA_SHADER_CACHE_DISABLE") == nullptr;
  if (set_threads) setenv("LP_NUM_THREADS", "0", 1);
  if (set_cache) setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  renderer_ = SDL_CreateRenderer(window_, -1, flags);
  bool on_cpu = false;
  if (renderer_ != nullptr && !driver_chosen) {
    SDL_GetRendererInfo(renderer_, &info_);
    on_cpu = (info_.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info_.name, "software") == 0;
    if (onSoftwareGl(info_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      on_cpu = true;
    }
  }
  if (set_threads) unsetenv("LP_NUM_THREADS");
  if (set_cache) unsetenv("MESA_SHADER_CACHE_DISABLE");
  if (on_cpu && !driver_chosen) {
    // The CPU form it is: straight into the window's surface where it has a 32-bit RGB one.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                               surface->format->format == SDL_PIXELFORMAT_ARGB8888)) {
      surface_ = software_renderer_ = true;
      vsync_ = vsync;
      info_ = SDL_RendererInfo{};
      info_.name = "window surface";
      return;
    }
  }
  if (renderer_ == nullptr) {
    const int software = softwareRendererIndex();
    if (software >= 0) renderer_ = SDL_CreateRenderer(window_, software, flags);
  }
  if (renderer_ == nullptr) {
    // No direct window framebuffer here (Wayland): let SDL choose as it would.
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
  }
  if (renderer_ == nullptr) return;
  SDL_GetRendererInfo(renderer_, &info_);
  vsync_ = vsync;
  const bool targets = (info_.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  software_renderer_ =
      (info_.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info_.name, "software") == 0;
  cpu_texture_ = software_renderer_ || !targets;
  const uint32_t window_format = SDL_GetWindowPixelFormat(window_);
  if (window_format == SDL_PIXELFORMAT_RGB888 || window_format == SDL_PIXELFORMAT_ARGB8888)
    scaled_format_ = window_format;
}

void Window::recreateTextures() {
  if (presenter_->recreate()) return;
  // Without a picture texture the CPU form still works.
  presenter_ = std::make_unique<CpuTexturePresenter>(renderer_, info_, scaled_format_);
  presenter_->recreate();
  presenter_->setOverlay(overlay_, true);
  presenter_->setBar(bar_, true);
}

void Window::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  } else {
    SDL_HideWindow(window_);
  }
}

void Window::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

void Window::setPointerHidden(bool hidden) {
  if (hidden == pointer_hidden_) return;
  pointer_hidden_ = hidden;
  SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void Window::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  applyFullscreen();
  presenter_->repaintAll();
}

void Window::applyFullscreen() {
  if (!own_fullscreen_) {
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  // With no window manager to act on SDL's request the X window would keep its size while
  // everything else took the display's, which cropped the picture, also after going back. The
  // window covers the display itself, without a frame, and goes back to where it was.
  if (fullscreen_) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
  } else if (windowed_.w > 0) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
}

void Window::setPicture(const uint8_t* vram, const uint8_t* dac) {
  presenter_->setPicture(vram, dac);
}

void Window::present() { presenter_->present(); }

void Window::repaintAll() { presenter_->repaintAll(); }

void Window::setOverlay(const OverlayImage* image, bool changed) {
  overlay_ = image;
  presenter_->setOverlay(image, changed);
}

void Window::setBar(const player::SeekBarImage* image, bool changed) {
  bar_ = image;
  presenter_->setBar(image, changed);
}

PictureLayout Window::layout() const {
  int w = 0, h = 0;
  if (!presenter_->outputSize(w, h)) return {};
  return presenter_->layoutFor(w, h);
}

bool Window::renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) {
  return presenter_->renderOffscreen(w, h, pixels);
}

std::string Window::rendererName() const {
  std::string name = surface_ ? "window surface" : info_.name != nullptr ? info_.name : "";
  return presenter_->onCpu() ? name + " (scaled on the CPU)" : name;
}

int Window::displayHz() const {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

}  // namespace sf::sdl
