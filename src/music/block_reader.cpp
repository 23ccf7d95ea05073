// The module renderer read in fixed blocks. See block_reader.h.
#include "music/block_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sf::music {

BlockReader::BlockReader(std::unique_ptr<ModuleRenderer> module,
                         std::unique_ptr<ModuleRenderer> scout)
    : module_(std::move(module)), scout_(std::move(scout)) {}

size_t BlockReader::read(int rate, int channels, size_t frames, int16_t* out) {
  const size_t ch = static_cast<size_t>(channels);
  if (rate != block_rate_ || channels != block_channels_) {
    // Another format (a new driver for the same module): what the block held is of the old.
    block_frames_ = block_used_ = 0;
    block_rate_ = rate;
    block_channels_ = channels;
  }
  size_t done = 0;
  while (done < frames) {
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
  if (scout_ != nullptr && done > 0) {
    scout_scratch_.resize(std::max(scout_scratch_.size(), done));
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
  module_->setPosition(order, row);
  if (scout_ != nullptr) scout_->setPosition(order, row);
  block_frames_ = block_used_ = 0;
  ended_ = false;
}

Position BlockReader::position() const {
  return scout_ != nullptr ? scout_->position() : module_->position();
}

}  // namespace sf::music
