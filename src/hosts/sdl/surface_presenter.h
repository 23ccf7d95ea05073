// The window-surface path of the picture (presenter.h).
//
// Thread rules: the main thread only, while SDL video is open.
#pragma once

#include <SDL.h>

#include "hosts/sdl/presenter.h"

namespace sf::sdl {

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  void setPicture(const uint8_t* vram, const uint8_t* dac) override;
  void present() override;
  bool outputSize(int& w, int& h) const override;
  picture::PictureLayout layoutFor(int w, int h) const override;
  bool recreate() override;
  bool renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) override;
  bool onCpu() const override { return true; }

 private:
  // Into `px` (`pitch` words a row) of `out_w` x `out_h`: the bars unless `bars_drawn`, the
  // picture, and the overlay when `with_overlay`.
  void draw(uint32_t* px, int pitch, int out_w, int out_h, bool bars_drawn, bool with_overlay);

  SDL_Window* window_;
  std::vector<uint32_t> rgb_;  // the picture, 320 x 200 words
  // The source rows that changed since the window last showed the picture (first > last:
  // none), and whether the last present drew the whole picture so that only they need
  // drawing now: a new picture changes only some rows of many effects, and the window then
  // sends only those rows to the display.
  int changed_first_ = 0, changed_last_ = -1;
  bool drawn_whole_ = false;
  bool new_since_present_ = false;
  std::vector<uint32_t> next_rgb_;  // the picture being taken, before it is compared
  picture::SharpScaler scaler_;
  const SDL_Surface* bars_surface_ = nullptr;  // the surface whose bars are drawn, and its size
  int bars_w_ = 0, bars_h_ = 0;
};

}  // namespace sf::sdl
