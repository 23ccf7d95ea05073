// The SDL window and the two forms of the sharp scaler. See window.h and picture.h.
#include "hosts/sdl/window.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScaleUnitWidth * scale, kScaleUnitHeight * scale, flags);
  if (window_ == nullptr) throw RealTimeError(sdlError("cannot open the window"));
  SDL_SetWindowMinimumSize(window_, kScaleUnitWidth, kScaleUnitHeight);
  openRenderer(options.vsync);
  if (renderer_ == nullptr && !surface_) {
    const std::string message = sdlError("cannot open a renderer");
    SDL_DestroyWindow(window_);
    throw RealTimeError(message);
  }
  recreateTextures();
}

Window::~Window() {
  setPointerHidden(false);
  destroyTextures();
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
      surface_ = cpu_scaling_ = software_renderer_ = true;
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
  targets_ = (info_.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  software_renderer_ =
      (info_.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info_.name, "software") == 0;
  cpu_scaling_ = software_renderer_ || !targets_;
  const uint32_t window_format = SDL_GetWindowPixelFormat(window_);
  if (window_format == SDL_PIXELFORMAT_RGB888 || window_format == SDL_PIXELFORMAT_ARGB8888)
    scaled_format_ = window_format;
}

void Window::destroyTextures() {
  for (SDL_Texture** t : {&picture_, &enlarged_, &scaled_, &overlay_texture_}) {
    if (*t != nullptr) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  enlarged_w_ = enlarged_h_ = scaled_w_ = scaled_h_ = overlay_w_ = overlay_h_ = 0;
  overlay_stale_ = true;
}

void Window::recreateTextures() {
  destroyTextures();
  has_picture_ = false;
  if (cpu_scaling_) {
    rgb_.assign(kPageSize, 0xFF000000u);
    return;
  }
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (picture_ == nullptr) {
    // Without a picture texture the CPU form still works.
    cpu_scaling_ = true;
    rgb_.assign(kPageSize, 0xFF000000u);
    return;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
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

void Window::setPointerHidden(bool hidden) {
  if (hidden == pointer_hidden_) return;
  pointer_hidden_ = hidden;
  SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void Window::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::setPicture(const uint8_t* vram, const uint8_t* dac) {
  if (cpu_scaling_) {
    convertFrame(vram, dac, rgb_.data(), kScreenWidth);
    has_picture_ = true;
    return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  convertFrame(vram, dac, static_cast<uint32_t*>(pixels), pitch / 4);
  SDL_UnlockTexture(picture_);
  has_picture_ = true;
}

void Window::draw(SDL_Texture* target, int out_w, int out_h) {
  const PictureLayout l =
      layoutPicture(out_w, out_h, info_.max_texture_width, info_.max_texture_height);
  if (!has_picture_ || l.w == 0) {
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    return;
  }
  if (!cpu_scaling_) drawOnGpu(target, l);  // leaves `target` selected
  SDL_SetRenderTarget(renderer_, target);
  // Black bars around the 4:3 rectangle; the picture covers the rest.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  const SDL_Rect bars[4] = {{0, 0, out_w, l.y},
                            {0, l.y + l.h, out_w, out_h - l.y - l.h},
                            {0, l.y, l.x, l.h},
                            {l.x + l.w, l.y, out_w - l.x - l.w, l.h}};
  for (const SDL_Rect& r : bars)
    if (r.w > 0 && r.h > 0) SDL_RenderFillRect(renderer_, &r);
  const SDL_Rect dest{l.x, l.y, l.w, l.h};
  if (cpu_scaling_) {
    drawOnCpu(l);
    if (scaled_ != nullptr) SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
  } else {
    SDL_RenderCopy(renderer_, enlarged_ != nullptr && !l.exact ? enlarged_ : picture_, nullptr,
                   &dest);
  }
}

// Renders the enlargement (when the rectangle is not an exact multiple); the window pass then
// filters it linearly. With an exact multiple the picture itself is drawn, nearest.
void Window::drawOnGpu(SDL_Texture* target, const PictureLayout& l) {
  if (l.exact) return;
  const int ew = kScreenWidth * l.factor_x;
  const int eh = kScreenHeight * l.factor_y;
  if (enlarged_ == nullptr || ew != enlarged_w_ || eh != enlarged_h_) {
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    enlarged_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, ew, eh);
    enlarged_w_ = ew;
    enlarged_h_ = eh;
    if (enlarged_ == nullptr) return;  // falls back to nearest straight into the rectangle
    SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(enlarged_, SDL_BLENDMODE_NONE);
  }
  if (SDL_SetRenderTarget(renderer_, enlarged_) == 0)
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, target);
}

void Window::drawOnCpu(const PictureLayout& l) {
  if (scaled_ == nullptr || l.w != scaled_w_ || l.h != scaled_h_) {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, scaled_format_, SDL_TEXTUREACCESS_STREAMING, l.w, l.h);
    scaled_w_ = l.w;
    scaled_h_ = l.h;
    if (scaled_ == nullptr) return;
    SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
  }
  scaler_.configure(l.w, l.h, l.factor_x, l.factor_y);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) != 0) return;
  scaler_.scale(rgb_.data(), static_cast<uint32_t*>(pixels), pitch / 4);
  SDL_UnlockTexture(scaled_);
}

bool Window::outputSize(int& w, int& h) const {
  if (surface_) {
    const SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr) return false;
    w = s->w;
    h = s->h;
    return true;
  }
  return SDL_GetRendererOutputSize(renderer_, &w, &h) == 0;
}

void Window::drawCpu(uint32_t* px, int pitch, int out_w, int out_h, bool bars_drawn,
                     bool with_overlay) {
  const PictureLayout l = layoutPicture(out_w, out_h);
  auto fill = [&](int x, int y, int w, int h) {
    for (int row = y; row < y + h; ++row)
      std::fill_n(px + static_cast<ptrdiff_t>(row) * pitch + x, w, 0xFF000000u);
  };
  if (!has_picture_ || l.w == 0) {
    fill(0, 0, out_w, out_h);
    return;
  }
  if (!bars_drawn) {
    fill(0, 0, out_w, l.y);
    fill(0, l.y + l.h, out_w, out_h - l.y - l.h);
    fill(0, l.y, l.x, l.h);
    fill(l.x + l.w, l.y, out_w - l.x - l.w, l.h);
  }
  scaler_.configure(l.w, l.h, l.factor_x, l.factor_y);
  scaler_.scale(rgb_.data(), px + static_cast<ptrdiff_t>(l.y) * pitch + l.x, pitch);
  if (!with_overlay || overlay_ == nullptr) return;
  // Laid over the picture, and kept inside it (the bars are not drawn again each time).
  const int margin = std::max(4, l.h / 60);
  const int ox = l.x + margin, oy = l.y + margin;
  const int w = std::min(overlay_->width(), l.x + l.w - ox);
  const int h = std::min(overlay_->height(), l.y + l.h - oy);
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = overlay_->pixels() + static_cast<size_t>(y) * overlay_->width();
    uint32_t* dst = px + static_cast<ptrdiff_t>(oy + y) * pitch + ox;
    for (int x = 0; x < w; ++x) {
      const uint32_t a = src[x] >> 24;
      if (a == 255) {
        dst[x] = src[x];
        continue;
      }
      const uint32_t b = 255 - a;
      const uint32_t rb = ((src[x] & 0xFF00FFu) * a + (dst[x] & 0xFF00FFu) * b) >> 8;
      const uint32_t g = ((src[x] & 0x00FF00u) * a + (dst[x] & 0x00FF00u) * b) >> 8;
      dst[x] = 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
    }
  }
}

void Window::presentSurface() {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr) return;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  // The bars stay in the surface from one picture to the next: drawn again only when it is
  // new or changed size, and only the picture is sent to the window then.
  const bool bars_drawn = has_picture_ && s == bars_surface_ && s->w == bars_w_ && s->h == bars_h_;
  drawCpu(static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h, bars_drawn, true);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  const PictureLayout l = layoutPicture(s->w, s->h);
  if (bars_drawn && l.w > 0) {
    const SDL_Rect picture{l.x, l.y, l.w, l.h};
    SDL_UpdateWindowSurfaceRects(window_, &picture, 1);
  } else {
    SDL_UpdateWindowSurface(window_);
  }
  bars_surface_ = has_picture_ ? s : nullptr;
  bars_w_ = s->w;
  bars_h_ = s->h;
}

void Window::present() {
  if (surface_) {
    presentSurface();
    return;
  }
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
  draw(nullptr, w, h);
  drawOverlay(w, h);
  SDL_RenderPresent(renderer_);
}

void Window::setOverlay(const OverlayImage* image, bool changed) {
  overlay_ = image;
  overlay_stale_ = overlay_stale_ || changed;
}

PictureLayout Window::layout() const {
  int w = 0, h = 0;
  if (!outputSize(w, h)) return {};
  return layoutPicture(w, h, info_.max_texture_width, info_.max_texture_height);
}

// The overlay at the top left of the picture, a little in from its corner.
void Window::drawOverlay(int out_w, int out_h) {
  if (overlay_ == nullptr || overlay_->width() == 0 || overlay_->height() == 0) return;
  const int w = overlay_->width(), h = overlay_->height();
  if (overlay_texture_ == nullptr || w != overlay_w_ || h != overlay_h_) {
    if (overlay_texture_ != nullptr) SDL_DestroyTexture(overlay_texture_);
    overlay_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    overlay_w_ = w;
    overlay_h_ = h;
    if (overlay_texture_ == nullptr) return;
    SDL_SetTextureBlendMode(overlay_texture_, SDL_BLENDMODE_BLEND);
    overlay_stale_ = true;
  }
  if (overlay_stale_) {
    SDL_UpdateTexture(overlay_texture_, nullptr, overlay_->pixels(), w * 4);
    overlay_stale_ = false;
  }
  const PictureLayout l =
      layoutPicture(out_w, out_h, info_.max_texture_width, info_.max_texture_height);
  const int margin = std::max(4, l.h / 60);
  const SDL_Rect dest{l.x + margin, l.y + margin, std::min(w, out_w), std::min(h, out_h)};
  SDL_RenderCopy(renderer_, overlay_texture_, nullptr, &dest);
}

bool Window::renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) {
  if (surface_) {
    pixels.assign(static_cast<size_t>(w) * h, 0);
    drawCpu(pixels.data(), w, w, h, false, false);
    return true;
  }
  if (!targets_) return false;
  SDL_Texture* target =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (target == nullptr) return false;
  draw(target, w, h);
  pixels.assign(static_cast<size_t>(w) * h, 0);
  const bool ok =
      SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_DestroyTexture(target);
  return ok;
}

std::string Window::rendererName() const {
  std::string name = surface_ ? "window surface" : info_.name != nullptr ? info_.name : "";
  return cpu_scaling_ ? name + " (scaled on the CPU)" : name;
}

int Window::displayHz() const {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

}  // namespace sf::sdl
