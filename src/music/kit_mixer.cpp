// The sound kit's mixer. See kit_mixer.h for the thread rules.
#include "music/kit_mixer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace sf::music {

void QuantiseTo8Bits(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Adding 128 before the shift rounds to the nearest level: 127 gives 0, 128 gives 256. The
    // clamp matters at the top: 32767 would reach level 128, whose 32768 does not fit an int16_t,
    // so it stays at 127 (32512).
    const int level = std::clamp((samples[i] + 128) >> 8, -128, 127);
    samples[i] = static_cast<int16_t>(level * 256);
  }
}

void KitMixer::setDevice(const DeviceProfile* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_ = device;
}

KitMixer::Reached KitMixer::render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without a device the frame size is unknown, so `out` is left untouched, not even silenced.
  if (device_ != nullptr) {
    const size_t channels = static_cast<size_t>(device_->channels);
    size_t got = 0;
    if (playing_ && module_ != nullptr) {
      try {
        got = module_->read(device_->rate, device_->channels, frames, out);
        rendered_ = module_->position();
      } catch (const std::exception&) {
        playing_ = false;  // the player failed: the rest is silence
        got = 0;
      }
      if (got < frames) playing_ = false;  // the song ended (or failed): the rest is silence
    }
    // `got` counts frames, the buffer samples: with 2 channels and 100 frames got, silence begins
    // at sample 200. After a failure `got` is 0, so whatever the player wrote is overwritten.
    std::fill(out + got * channels, out + frames * channels, int16_t{0});
    if (device_->bits == 8) QuantiseTo8Bits(out, got * channels);
  }
  return {rendered_, playing_};
}

void KitMixer::setModule(std::unique_ptr<BlockReader> module) {
  std::lock_guard<std::mutex> lock(mutex_);
  module_ = std::move(module);
  playing_ = false;
}

std::unique_ptr<BlockReader> KitMixer::takeModule() {
  // The position is reset here because setModule leaves it alone.
  std::lock_guard<std::mutex> lock(mutex_);
  rendered_ = Position{};
  playing_ = false;
  return std::move(module_);
}

bool KitMixer::hasModule() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return module_ != nullptr;
}

void KitMixer::catchUp(int64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  // `frames` can be negative: PulledOutput::leaveCache passes that when the device has not yet
  // reached the frame the music started at.
  if (module_ == nullptr || device_ == nullptr || frames <= 0) return;
  try {
    module_->skip(device_->rate, device_->channels, frames);
  } catch (const std::exception&) {
    playing_ = false;  // the player failed: the rest is silence
  }
}

void KitMixer::noteRendered(Position position, bool playing) {
  std::lock_guard<std::mutex> lock(mutex_);
  rendered_ = position;
  playing_ = playing;
}

void KitMixer::moveTo(uint8_t order, bool start) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (module_ == nullptr) return;
  module_->setPosition(order, 0);
  // No order equals -1, so noteOrder reports the next one even when the move lands on the same
  // order.
  traced_order_ = -1;
  // Lets rendered() give the new place before anything is rendered from it.
  rendered_ = module_->position();
  if (start) playing_ = true;
}

bool KitMixer::setPlaying(bool playing) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(playing_, playing);
}

bool KitMixer::playing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playing_;
}

Position KitMixer::rendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

// One lock for both, so the flag and the position belong to the same moment.
bool KitMixer::renderedPosition(Position& p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  p = rendered_;
  return playing_;
}

KitMixer::Notes KitMixer::notes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {playing_, rendered_, traced_order_};
}

void KitMixer::setNotes(const Notes& n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The module must be loaded before this call, or the playing flag is dropped.
  playing_ = n.playing && module_ != nullptr;
  rendered_ = n.rendered;
  traced_order_ = n.traced_order;
}

bool KitMixer::noteOrder(uint8_t order) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (order == traced_order_) return false;
  traced_order_ = order;
  return true;
}

}  // namespace sf::music
