// The module renderer read in fixed blocks. See block_reader.h.
#include "music/block_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sf::music {

// Serves reads of any length from whole blocks rendered by module_, while scout_ reads the same
// piece lengths so that position() matches the frames handed out. read() first calls make(), which
// replays on a new renderer the moves setPosition() had recorded in moves_. skip() goes through
// read(), so the scout and the held block stay in step.
BlockReader::BlockReader(Make make, int interpolation, std::unique_ptr<ModuleRenderer> module)
    : make_(std::move(make)), interpolation_(interpolation), module_(std::move(module)) {}

void BlockReader::make() {
  auto made = [this](std::unique_ptr<ModuleRenderer>& r, int interpolation) {
    // A renderer that exists already got its moves from setPosition() directly; replaying them
    // here would throw it back.
    if (r != nullptr) return;
    r = make_(interpolation);
    for (const auto& [order, row] : moves_) r->setPosition(order, row);
  };
  made(module_, interpolation_);
  made(scout_, 1);
}

size_t BlockReader::read(int rate, int channels, size_t frames, int16_t* out) {
  make();
  const size_t ch = static_cast<size_t>(channels);
  if (rate != block_rate_ || channels != block_channels_) {
    // Another format (a new driver for the same module): what the block held is of the old.
    block_frames_ = block_used_ = 0;
    block_rate_ = rate;
    block_channels_ = channels;
  }
  size_t done = 0;
  while (done < frames) {
    // A new block is rendered only once the held one is used up: after a first read of 300 frames,
    // a read of 1000 takes the remaining 724, then 276 of the next block.
    if (block_used_ == block_frames_) {
      if (ended_) break;
      block_.resize(kMusicBlockFrames * ch);
      block_frames_ = module_->read(rate, channels, kMusicBlockFrames, block_.data());
      block_used_ = 0;
      if (block_frames_ < kMusicBlockFrames) ended_ = true;
      if (block_frames_ == 0) break;
    }
    const size_t n = std::min(frames - done, block_frames_ - block_used_);
    std::memcpy(out + done * ch, block_.data() + block_used_ * ch, n * ch * sizeof(int16_t));
    block_used_ += n;
    done += n;
  }
  if (done > 0) {
    scout_scratch_.resize(std::max(scout_scratch_.size(), done));
    // Reads done, not frames, so that at the song's end the scout goes no further than what was
    // handed out.
    scout_->read(rate, 1, done, scout_scratch_.data());
  }
  return done;
}

void BlockReader::skip(int rate, int channels, int64_t frames) {
  std::vector<int16_t> drop(kMusicBlockFrames * static_cast<size_t>(channels));
  while (frames > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(frames, kMusicBlockFrames));
    if (read(rate, channels, n, drop.data()) < n) return;
    frames -= static_cast<int64_t>(n);
  }
}

void BlockReader::setPosition(uint8_t order, uint8_t row) {
  // Kept for a renderer made later only while one is still to be made.
  if (module_ == nullptr || scout_ == nullptr) moves_.emplace_back(order, row);
  if (module_ != nullptr) module_->setPosition(order, row);
  if (scout_ != nullptr) scout_->setPosition(order, row);
  // The held frames belong to the old position; clearing ended_ as well lets a song that had run
  // out be read again.
  block_frames_ = block_used_ = 0;
  ended_ = false;
}

Position BlockReader::position() const {
  if (scout_ != nullptr) return scout_->position();
  if (module_ != nullptr) return module_->position();
  // Nothing read yet: where the last move went.
  if (moves_.empty()) return Position{};
  return Position{moves_.back().first, moves_.back().second};
}

}  // namespace sf::music
