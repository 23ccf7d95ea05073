// The renderer paths of the picture. See renderer_presenters.h and presenter.h.
#include "hosts/sdl/renderer_presenters.h"

#include <algorithm>

#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::picture;  // the picture as every host shows it

// --- Shared ----------------------------------------------------------------------------------

RendererPresenter::RendererPresenter(SDL_Renderer* renderer, const SDL_RendererInfo& info)
    : renderer_(renderer), info_(info) {}

// The derived destructors call their own destroyTextures first, which ends in this one. By now the
// derived part is gone, so the base version is named outright; a second run finds null textures
// and does nothing.
RendererPresenter::~RendererPresenter() { RendererPresenter::destroyTextures(); }

void RendererPresenter::destroyTextures() {
  for (Layer* layer : {&overlay_layer_, &bar_layer_}) {
    if (layer->texture != nullptr) SDL_DestroyTexture(layer->texture);
    *layer = Layer{};
  }
  // A texture made later starts without the image, so both layers must be uploaded again even if
  // overlay and bar did not change.
  overlay_stale_ = bar_stale_ = true;
}

bool RendererPresenter::outputSize(int& w, int& h) const {
  return SDL_GetRendererOutputSize(renderer_, &w, &h) == 0;
}

PictureLayout RendererPresenter::layoutFor(int w, int h) const {
  return layoutPicture(w, h, info_.max_texture_width, info_.max_texture_height);
}

void RendererPresenter::draw(SDL_Texture* target, int out_w, int out_h) {
  const PictureLayout l = layoutFor(out_w, out_h);
  // Returning here also means that prepare and copyPicture run only with a picture taken and a
  // rectangle that is not empty.
  if (!has_picture_ || l.w == 0) {
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    return;
  }
  // Must come before the target is set and the bars drawn, because prepare may point the renderer
  // at a texture of its own.
  prepare(target, l);
  SDL_SetRenderTarget(renderer_, target);
  // Black bars around the 4:3 rectangle; the picture covers the rest.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Top, bottom, left, right. A 1440 x 1080 rectangle at (240, 0) in a 1920 x 1080 output gives
  // two bars of height 0, skipped below, and two that are 240 wide.
  const SDL_Rect bars[4] = {{0, 0, out_w, l.y},
                            {0, l.y + l.h, out_w, out_h - l.y - l.h},
                            {0, l.y, l.x, l.h},
                            {l.x + l.w, l.y, out_w - l.x - l.w, l.h}};
  for (const SDL_Rect& r : bars)
    if (r.w > 0 && r.h > 0) SDL_RenderFillRect(renderer_, &r);
  copyPicture(l, SDL_Rect{l.x, l.y, l.w, l.h});
}

void RendererPresenter::present() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
  draw(nullptr, w, h);
  // The overlay is laid on here and not in draw, so renderOffscreen gives the picture and bars
  // without it.
  drawOverlay(w, h);
  SDL_RenderPresent(renderer_);
}

void RendererPresenter::drawLayer(Layer& layer, bool& stale, const uint32_t* pixels, int w, int h,
                                  int x, int y) {
  if (w == 0 || h == 0) return;
  // The size is noted even when creation fails; the null texture then makes the next call try
  // again.
  if (layer.texture == nullptr || w != layer.w || h != layer.h) {
    if (layer.texture != nullptr) SDL_DestroyTexture(layer.texture);
    layer.texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    layer.w = w;
    layer.h = h;
    if (layer.texture == nullptr) return;
    SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_BLEND);
    // The new texture holds nothing of the image yet, so it is uploaded below whatever the
    // caller's flag said.
    stale = true;
  }
  if (stale) {
    SDL_UpdateTexture(layer.texture, nullptr, pixels, w * 4);
    stale = false;
  }
  const SDL_Rect dest{x, y, w, h};
  SDL_RenderCopy(renderer_, layer.texture, nullptr, &dest);
}

// The overlay at the top left of the picture, a little in from its corner; the seek bar along
// its bottom.
void RendererPresenter::drawOverlay(int out_w, int out_h) {
  const PictureLayout l = layoutFor(out_w, out_h);
  if (overlay_ != nullptr) {
    // A sixtieth of the picture's height, but at least 4: a height of 480 gives 8, a height of 200
    // gives 3 and so 4.
    const int margin = std::max(4, l.h / 60);
    drawLayer(overlay_layer_, overlay_stale_, overlay_->pixels(), overlay_->width(),
              overlay_->height(), l.x + margin, l.y + margin);
  }
  // A bar that does not fit is left out, not cut or shrunk.
  if (bar_ != nullptr && bar_->width() <= out_w && bar_->height() <= l.h)
    drawLayer(bar_layer_, bar_stale_, bar_->pixels(), bar_->width(), bar_->height(), l.x,
              l.y + l.h - bar_->height());
}

bool RendererPresenter::renderOffscreen(int w, int h, std::vector<uint32_t>& pixels) {
  if ((info_.flags & SDL_RENDERER_TARGETTEXTURE) == 0) return false;
  SDL_Texture* target =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (target == nullptr) return false;
  draw(target, w, h);
  pixels.assign(static_cast<size_t>(w) * h, 0);
  // Reads from the current render target, which draw leaves set to `target` on both of its ways
  // out, so this must come before the target is reset.
  const bool ok =
      SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) == 0;
  // Later drawing goes to the window again, and the texture is no longer the target when it is
  // destroyed.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_DestroyTexture(target);
  return ok;
}

// --- On the CPU, into one texture ------------------------------------------------------------

void CpuTexturePresenter::destroyTextures() {
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  scaled_ = nullptr;
  scaled_w_ = scaled_h_ = 0;
  RendererPresenter::destroyTextures();
}

bool CpuTexturePresenter::recreate() {
  destroyTextures();
  has_picture_ = false;
  // This gives the buffer its size; setPicture writes through the bare pointer, so recreate must
  // have run before it.
  rgb_.assign(kPageSize, 0xFF000000u);
  return true;
}

void CpuTexturePresenter::setPicture(const uint8_t* vram, const uint8_t* dac) {
  // Only converts; the scaling waits for copyPicture, which knows the output size and repeats it
  // at every draw.
  convertFrame(vram, dac, rgb_.data(), kScreenWidth);
  has_picture_ = true;
}

void CpuTexturePresenter::copyPicture(const PictureLayout& l, const SDL_Rect& dest) {
  // The texture is kept while the rectangle keeps its size. An offscreen rendering of another size
  // replaces it, and the next present makes it anew.
  if (scaled_ == nullptr || l.w != scaled_w_ || l.h != scaled_h_) {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STREAMING, l.w, l.h);
    scaled_w_ = l.w;
    scaled_h_ = l.h;
    if (scaled_ == nullptr) return;
    SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
  }
  scaler_.configure(l.w, l.h, l.factor_x, l.factor_y);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) == 0) {
    // SDL gives the pitch in bytes and the scaler takes words: 5120 bytes are 1280 words. The
    // pitch may be larger than the row, so it is not derived from l.w.
    scaler_.scale(rgb_.data(), static_cast<uint32_t*>(pixels), pitch / 4);
    SDL_UnlockTexture(scaled_);
  }
  SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
}

// --- On the GPU, two textures ----------------------------------------------------------------

void GpuPresenter::destroyTextures() {
  for (SDL_Texture** t : {&picture_, &enlarged_}) {
    if (*t != nullptr) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  enlarged_w_ = enlarged_h_ = 0;
  RendererPresenter::destroyTextures();
}

bool GpuPresenter::recreate() {
  destroyTextures();
  has_picture_ = false;
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  // On false, Window::recreateTextures changes over to the CPU presenter.
  if (picture_ == nullptr) return false;
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
  return true;
}

void GpuPresenter::setPicture(const uint8_t* vram, const uint8_t* dac) {
  void* pixels = nullptr;
  int pitch = 0;
  // When the lock fails, the picture taken before stays in the texture and has_picture_ keeps its
  // value.
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  convertFrame(vram, dac, static_cast<uint32_t*>(pixels), pitch / 4);
  SDL_UnlockTexture(picture_);
  has_picture_ = true;
}

void GpuPresenter::prepare(SDL_Texture* target, const PictureLayout& l) {
  if (l.exact) return;
  // Factors of 4 and 5, for example, make a 1280 x 1000 texture from the 320 x 200 picture.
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
  // Nearest sampling by whole factors turns each source pixel into an even block, so the linear
  // pass to the window softens only the edges between blocks.
  if (SDL_SetRenderTarget(renderer_, enlarged_) == 0)
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, target);
}

void GpuPresenter::copyPicture(const PictureLayout& l, const SDL_Rect& dest) {
  // An enlargement from an earlier layout may still exist, so l.exact is checked as well as the
  // pointer.
  SDL_RenderCopy(renderer_, enlarged_ != nullptr && !l.exact ? enlarged_ : picture_, nullptr,
                 &dest);
}

}  // namespace sf::sdl
