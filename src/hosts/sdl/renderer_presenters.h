// The two renderer paths of the picture (presenter.h): what they share (the bars, the overlay
// texture, offscreen rendering into a target texture), and each one's own picture textures.
//
// Thread rules: the main thread only, while SDL video is open and the renderer lives.
#pragma once

#include <SDL.h>

#include "hosts/sdl/presenter.h"

namespace sf::sdl {

class RendererPresenter : public Presenter {
 public:
  // `renderer` is the window's, and outlives the presenter.
  RendererPresenter(SDL_Renderer* renderer, const SDL_RendererInfo& info);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  void present() override;
  bool outputSize(int& w, int& h) const override;
  picture::PictureLayout layoutFor(int w, int h) const override;
  bool renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) override;

 protected:
  // The textures of the path, for recreate(); the overlay's goes with them.
  virtual void destroyTextures();
  // Before the bars are drawn into `target`: work the picture needs on its way.
  virtual void prepare(SDL_Texture* target, const picture::PictureLayout& l) = 0;
  // The picture into `dest` of the target.
  virtual void copyPicture(const picture::PictureLayout& l, const SDL_Rect& dest) = 0;

  SDL_Renderer* renderer_;
  SDL_RendererInfo info_;

 private:
  // Draws into `target` (nullptr: the window), whose size is `out_w` x `out_h`.
  void draw(SDL_Texture* target, int out_w, int out_h);
  void drawOverlay(int out_w, int out_h);
  // One image laid over the picture: uploaded into `texture` (made anew when its size changed)
  // when `stale`, and blended at x, y.
  struct Layer {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
  };
  void drawLayer(Layer& layer, bool& stale, const uint32_t* pixels, int w, int h, int x, int y);

  Layer overlay_layer_;  // the overlay's image
  Layer bar_layer_;      // the seek bar's
};

class CpuTexturePresenter final : public RendererPresenter {
 public:
  // `format`: the streaming texture's pixel format (the window's where it is 32-bit RGB).
  CpuTexturePresenter(SDL_Renderer* renderer, const SDL_RendererInfo& info, uint32_t format)
      : RendererPresenter(renderer, info), format_(format) {}
  ~CpuTexturePresenter() override { destroyTextures(); }

  void setPicture(const uint8_t* vram, const uint8_t* dac) override;
  bool recreate() override;
  bool onCpu() const override { return true; }

 private:
  void destroyTextures() override;
  void prepare(SDL_Texture*, const picture::PictureLayout&) override {}
  void copyPicture(const picture::PictureLayout& l, const SDL_Rect& dest) override;

  const uint32_t format_;
  std::vector<uint32_t> rgb_;  // the picture, 320 x 200 words
  picture::SharpScaler scaler_;
  SDL_Texture* scaled_ = nullptr;  // the output rectangle, streaming, drawn 1:1
  int scaled_w_ = 0, scaled_h_ = 0;
};

class GpuPresenter final : public RendererPresenter {
 public:
  using RendererPresenter::RendererPresenter;
  ~GpuPresenter() override { destroyTextures(); }

  void setPicture(const uint8_t* vram, const uint8_t* dac) override;
  bool recreate() override;
  bool onCpu() const override { return false; }

 private:
  void destroyTextures() override;
  // Renders the enlargement (when the rectangle is not an exact multiple); the window pass
  // then filters it linearly. With an exact multiple the picture itself is drawn, nearest.
  void prepare(SDL_Texture* target, const picture::PictureLayout& l) override;
  void copyPicture(const picture::PictureLayout& l, const SDL_Rect& dest) override;

  SDL_Texture* picture_ = nullptr;   // 320 x 200, streaming, nearest sampling
  SDL_Texture* enlarged_ = nullptr;  // the picture times whole factors, linear sampling
  int enlarged_w_ = 0, enlarged_h_ = 0;
};

}  // namespace sf::sdl
