// The SDL window: its renderer (or none), chosen for where the picture is drawn best, and the
// presenter that puts the picture on the screen along one of three paths (presenter.h): on a
// GPU renderer as two textures; where the only GL is a software rasteriser (as under Xvfb) or
// there is no GPU renderer, on the CPU, straight into the window's own surface or, where the
// window has no surface of a 32-bit RGB format, into one texture of SDL's software renderer.
//
// Thread rules: made, used and destroyed on the main thread only, while SDL video is open.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/picture/picture.h"
#include "hosts/player/overlay.h"
#include "hosts/sdl/presenter.h"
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
  // Sets the title bar's text (nothing is done when it is the same).
  void setTitle(const std::string& title);
  // Hides or shows the mouse pointer over the window.
  void setPointerHidden(bool hidden);

  // Converts a frame for showing. Without a picture the window shows black.
  void setPicture(const uint8_t* vram, const uint8_t* dac);
  void clearPicture() { presenter_->clearPicture(); }
  // The next present draws and sends the whole window.
  // Draws the picture into the window and presents it (with vsync this waits for the refresh).
  void present();
  // The next present draws the whole window anew, the bars around the picture included.
  void repaintAll();
  // Lays `image` over the picture in the window, from the next present on (nullptr: none);
  // `changed` tells that its pixels are new. Never part of the picture itself.
  void setOverlay(const OverlayImage* image, bool changed);
  // Lays the seek bar's `image` along the picture's bottom, as setOverlay does.
  void setBar(const player::SeekBarImage* image, bool changed);
  // Where the picture goes in the window now.
  PictureLayout layout() const;
  // Textures are lost with a renderer device reset: makes them again.
  void recreateTextures();

  // Draws the picture into an offscreen target of w x h and reads it back (0xAARRGGBB rows).
  bool renderOffscreen(int w, int h, std::vector<uint32_t>& pixels);

  std::string rendererName() const;
  bool scalesOnCpu() const { return presenter_->onCpu(); }
  // Whether presenting waits for the display's refresh by itself. SDL's software renderer
  // does not, whatever it reports.
  bool presentWaitsForRefresh() const { return vsync_ && !software_renderer_; }
  // The refresh rate of the display the window is on, 0 when unknown.
  int displayHz() const;

 private:
  void openRenderer(bool vsync);
  // Puts the window in or out of fullscreen as fullscreen_ says.
  void applyFullscreen();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none for the window-surface path
  SDL_RendererInfo info_{};
  bool surface_ = false;            // no renderer: the CPU form draws into the window's surface
  bool software_renderer_ = false;  // SDL's software renderer (or the window surface)
  bool vsync_ = false;              // the renderer was asked to present in step with the display
  bool cpu_texture_ = false;        // a renderer path that scales on the CPU into a texture
  uint32_t scaled_format_ = SDL_PIXELFORMAT_ARGB8888;  // that texture's format
  std::unique_ptr<Presenter> presenter_;
  const OverlayImage* overlay_ = nullptr;  // handed to a presenter that takes over
  const player::SeekBarImage* bar_ = nullptr;

  bool visible_ = false;
  bool fullscreen_ = false;
  // No window manager makes the window fullscreen (x11_window.h): it covers the display itself,
  // and goes back to `windowed_` (its place and size before).
  bool own_fullscreen_ = false;
  SDL_Rect windowed_{0, 0, 0, 0};
  int scale_ = 1;
  bool pointer_hidden_ = false;
  std::string title_;
};

}  // namespace sf::sdl
