// How the window puts the picture on the screen: one interface, one class per path (the
// sharp scaler of picture.h in one of its forms, with the black bars around the 4:3 rectangle
// and the overlay laid over the picture):
//
// - SurfacePresenter: no renderer; the CPU scaler writes straight into the window's own
//   surface (no copy of the whole output per frame) and blends the overlay there.
// - CpuTexturePresenter: SDL's software renderer, or one without render targets; the CPU
//   scaler writes into one streaming texture drawn 1:1.
// - GpuPresenter: a GPU renderer with two textures: the 320 x 200 picture, sampled nearest,
//   and its whole-factor enlargement, sampled linearly.
//
// Thread rules: the main thread only, while SDL video is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/picture/picture.h"
#include "hosts/player/overlay.h"
#include "hosts/player/seek_bar.h"

namespace sf::sdl {

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Converts a frame for showing. Without a picture the output is black.
  virtual void setPicture(const uint8_t* vram, const uint8_t* dac) = 0;
  void clearPicture() { has_picture_ = false; }
  // Lays `image` over the picture from the next present on (nullptr: none); `changed` tells
  // that its pixels are new.
  void setOverlay(const player::OverlayImage* image, bool changed) {
    overlay_ = image;
    overlay_stale_ = overlay_stale_ || changed;
  }
  // Lays the seek bar's `image` along the picture's bottom from the next present on (nullptr:
  // none); `changed` tells that its pixels are new.
  void setBar(const player::SeekBarImage* image, bool changed) {
    bar_ = image;
    bar_stale_ = bar_stale_ || changed;
  }
  // Draws the picture and the overlay into the window and presents them.
  virtual void present() = 0;
  // The next present draws and sends everything anew, bars included, not only the rows a new
  // picture changed: the window was exposed, changed size or went in or out of fullscreen, or
  // what lies over the picture changed.
  void repaintAll() { repaint_all_ = true; }
  // The size of what the window shows, in pixels; false when it cannot be told.
  virtual bool outputSize(int& w, int& h) const = 0;
  // Where the picture goes in an output of `w` x `h`.
  virtual picture::PictureLayout layoutFor(int w, int h) const = 0;
  // Makes the textures (again, after a device reset); the picture is gone. False when this
  // path cannot go on (its picture texture cannot be made).
  virtual bool recreate() = 0;
  // Draws the picture, without the overlay, into an offscreen target of w x h and reads it
  // back (0xAARRGGBB rows); false where the path cannot.
  virtual bool renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) = 0;
  // Whether the scaler runs on the CPU.
  virtual bool onCpu() const = 0;

 protected:
  bool has_picture_ = false;
  const player::OverlayImage* overlay_ = nullptr;
  bool overlay_stale_ = false;  // the overlay's pixels are not uploaded yet
  const player::SeekBarImage* bar_ = nullptr;
  bool bar_stale_ = false;    // the bar's pixels are not uploaded yet
  bool repaint_all_ = false;  // the next present draws the whole output, bars included
};

}  // namespace sf::sdl
