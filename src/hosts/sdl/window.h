// The SDL window and its renderer, with the sharp scaler of picture.h in one of two forms:
// on a GPU renderer as two textures (the 320 x 200 picture, sampled nearest, and its
// whole-factor enlargement, sampled linearly); where the only GL is a software rasteriser (as
// under Xvfb) or there is no GPU renderer, on the CPU. The CPU form scales straight into the
// window's own surface (no renderer at all, so no copy of the whole output per frame), or,
// where the window has no surface of a 32-bit RGB format, into one texture of SDL's software
// renderer.
//
// Thread rules: made, used and destroyed on the main thread only, while SDL video is open.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/picture/picture.h"
#include "hosts/player/overlay.h"
#include "hosts/sdl/realtime.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::picture;  // the picture as every host shows it
using player::OverlayImage;

class Window {
 public:
  // Opens the window hidden; throws RealTimeError when it or its renderer cannot be made. A
  // scale whose window would not fit the desktop is brought down to the largest that does,
  // with one line on stderr saying so.
  explicit Window(const RealTimeOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  uint32_t id() const { return SDL_GetWindowID(window_); }
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  void toggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  // The N of the 320N x 240N window as opened.
  int scale() const { return scale_; }
  // Hides or shows the mouse pointer over the window.
  void setPointerHidden(bool hidden);

  // Converts a frame for showing. Without a picture the window shows black.
  void setPicture(const uint8_t* vram, const uint8_t* dac);
  void clearPicture() { has_picture_ = false; }
  // Draws the picture into the window and presents it (with vsync this waits for the refresh).
  void present();
  // Lays `image` over the picture in the window, from the next present on (nullptr: none);
  // `changed` tells that its pixels are new. Never part of the picture itself.
  void setOverlay(const OverlayImage* image, bool changed);
  // Where the picture goes in the window now.
  PictureLayout layout() const;
  // Textures are lost with a renderer device reset: makes them again.
  void recreateTextures();

  // Draws the picture into an offscreen target of w x h and reads it back (0xAARRGGBB rows).
  bool renderOffscreen(int w, int h, std::vector<uint32_t>& pixels);

  std::string rendererName() const;
  bool scalesOnCpu() const { return cpu_scaling_; }
  // Whether presenting waits for the display's refresh by itself. SDL's software renderer
  // does not, whatever it reports.
  bool presentWaitsForRefresh() const { return vsync_ && !software_renderer_; }
  // The refresh rate of the display the window is on, 0 when unknown.
  int displayHz() const;

 private:
  void openRenderer(bool vsync);
  void destroyTextures();
  // Draws into `target` (nullptr: the window), whose size is `out_w` x `out_h`.
  void draw(SDL_Texture* target, int out_w, int out_h);
  void drawOnGpu(SDL_Texture* target, const PictureLayout& l);
  void drawOnCpu(const PictureLayout& l);
  void drawOverlay(int out_w, int out_h);
  // The CPU form into `px` (`pitch` words a row) of `out_w` x `out_h`: the bars unless
  // `bars_drawn`, the picture, and the overlay when `with_overlay`.
  void drawCpu(uint32_t* px, int pitch, int out_w, int out_h, bool bars_drawn, bool with_overlay);
  void presentSurface();
  bool outputSize(int& w, int& h) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_RendererInfo info_{};
  bool surface_ = false;  // no renderer: the CPU form draws into the window's surface
  const SDL_Surface* bars_surface_ = nullptr;  // the surface whose bars are drawn, and its size
  int bars_w_ = 0, bars_h_ = 0;
  bool targets_ = false;            // the renderer draws into textures
  bool cpu_scaling_ = false;        // the CPU form of the scaler is used
  bool software_renderer_ = false;  // SDL's software renderer
  bool vsync_ = false;              // the renderer was asked to present in step with the display
  // GPU form.
  SDL_Texture* picture_ = nullptr;   // 320 x 200, streaming, nearest sampling
  SDL_Texture* enlarged_ = nullptr;  // the picture times whole factors, linear sampling
  int enlarged_w_ = 0, enlarged_h_ = 0;
  // CPU form.
  std::vector<uint32_t> rgb_;  // the picture, 320 x 200 words
  SharpScaler scaler_;
  SDL_Texture* scaled_ = nullptr;  // the output rectangle, streaming, drawn 1:1
  int scaled_w_ = 0, scaled_h_ = 0;
  uint32_t scaled_format_ = SDL_PIXELFORMAT_ARGB8888;

  // The overlay: its image, uploaded into a blended texture.
  const OverlayImage* overlay_ = nullptr;
  SDL_Texture* overlay_texture_ = nullptr;
  int overlay_w_ = 0, overlay_h_ = 0;
  bool overlay_stale_ = false;  // the texture does not hold the image's pixels yet

  bool has_picture_ = false;
  bool visible_ = false;
  bool fullscreen_ = false;
  int scale_ = 1;
  bool pointer_hidden_ = false;
};

}  // namespace sf::sdl
