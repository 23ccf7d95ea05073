// The window-surface path. See presenter.h.
#include "hosts/sdl/surface_presenter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::picture;  // the picture as every host shows it

void SurfacePresenter::setPicture(const uint8_t* vram, const uint8_t* dac) {
  // The rows that differ from the picture before, widened to those of all pictures since the
  // last present.
  std::vector<uint32_t>& next = next_rgb_;
  next.resize(rgb_.size());
  convertFrame(vram, dac, next.data(), machine::kScreenWidth);
  const auto row_differs = [&](int y) {
    const size_t at = static_cast<size_t>(y) * machine::kScreenWidth;
    return std::memcmp(next.data() + at, rgb_.data() + at, machine::kScreenWidth * 4) != 0;
  };
  int first = 0, last = machine::kScreenHeight - 1;
  if (has_picture_) {
    while (first <= last && !row_differs(first)) ++first;
    while (last >= first && !row_differs(last)) --last;
  }
  if (first <= last) {
    if (changed_first_ > changed_last_) {
      changed_first_ = first;
      changed_last_ = last;
    } else {
      changed_first_ = std::min(changed_first_, first);
      changed_last_ = std::max(changed_last_, last);
    }
  }
  rgb_.swap(next);
  has_picture_ = true;
  new_since_present_ = true;
}

bool SurfacePresenter::outputSize(int& w, int& h) const {
  const SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr) return false;
  w = s->w;
  h = s->h;
  return true;
}

PictureLayout SurfacePresenter::layoutFor(int w, int h) const { return layoutPicture(w, h); }

bool SurfacePresenter::recreate() {
  has_picture_ = false;
  drawn_whole_ = false;
  overlay_stale_ = true;
  rgb_.assign(machine::kPageSize, 0xFF000000u);
  return true;
}

void SurfacePresenter::draw(uint32_t* px, int pitch, int out_w, int out_h, bool bars_drawn,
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
  // Laid over the picture, and kept inside it (the bars are not drawn again each time).
  const auto blend = [&](const uint32_t* image, int image_w, int image_h, int ox, int oy) {
    const int w = std::min(image_w, l.x + l.w - ox);
    const int h = std::min(image_h, l.y + l.h - oy);
    for (int y = 0; y < h; ++y) {
      const uint32_t* src = image + static_cast<size_t>(y) * image_w;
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
  };
  if (!with_overlay) return;
  if (overlay_ != nullptr) {
    const int margin = std::max(4, l.h / 60);
    blend(overlay_->pixels(), overlay_->width(), overlay_->height(), l.x + margin, l.y + margin);
  }
  if (bar_ != nullptr && bar_->height() <= l.h)
    blend(bar_->pixels(), bar_->width(), bar_->height(), l.x, l.y + l.h - bar_->height());
}

void SurfacePresenter::present() {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr) return;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  // The bars stay in the surface from one picture to the next: drawn again only when it is
  // new or changed size, and only the picture is sent to the window then.
  const bool bars_drawn =
      has_picture_ && !repaint_all_ && s == bars_surface_ && s->w == bars_w_ && s->h == bars_h_;
  repaint_all_ = false;
  const PictureLayout l = layoutPicture(s->w, s->h);
  // A new picture over a whole one drawn before, with nothing laid over it: only its changed
  // rows are drawn and sent. Anything else (a redraw, the overlay) draws it all.
  const bool rows_only = bars_drawn && drawn_whole_ && new_since_present_ && overlay_ == nullptr &&
                         bar_ == nullptr && l.w > 0;
  const int changed_first = changed_first_, changed_last = changed_last_;
  changed_first_ = 0;
  changed_last_ = -1;
  new_since_present_ = false;
  if (rows_only) {
    scaler_.configure(l.w, l.h, l.factor_x, l.factor_y);
    const auto [begin, end] = scaler_.scaleRows(
        rgb_.data(),
        static_cast<uint32_t*>(s->pixels) + static_cast<ptrdiff_t>(l.y) * (s->pitch / 4) + l.x,
        s->pitch / 4, changed_first, changed_last);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (end > begin) {
      const SDL_Rect rows{l.x, l.y + begin, l.w, end - begin};
      SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
    }
    return;
  }
  draw(static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h, bars_drawn, true);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  drawn_whole_ = has_picture_ && l.w > 0 && overlay_ == nullptr && bar_ == nullptr;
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

bool SurfacePresenter::renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) {
  pixels.assign(static_cast<size_t>(w) * h, 0);
  draw(pixels.data(), w, w, h, false, false);
  return true;
}

}  // namespace sf::sdl
