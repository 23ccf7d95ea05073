// The output whose sink plays the module itself (the browser's player): the kit hands over the
// module and the playback commands and renders nothing. See kit_output.h for the thread rules.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "machine/machine.h"
#include "music/kit_output.h"

namespace sf::music {

std::string PlayerOutput::loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
  std::string why;
  if (!player_.load(data, device_.interpolation, why))
    return "the module at " + std::to_string(place.offset) + " of " + place.path +
           " cannot be played: " + why;
  loaded_ = true;
  started_ = moved_stopped_ = false;
  mixer_.setPlaying(false);
  return {};
}

void PlayerOutput::unloadModule() {
  if (loaded_) {
    if (SinkLive(&sink_)) player_.unload();
    loaded_ = false;
  }
  // A module a mixing output of an earlier driver left in the mixer goes too.
  std::unique_ptr<BlockReader> gone = mixer_.takeModule();
}

void PlayerOutput::moveTo(uint8_t order, bool start) {
  if (!loaded_) {
    mixer_.moveTo(order, start);
    return;
  }
  // Playing, the music goes on from the start of `order` now, as from a start there; stopped,
  // the position moves without a start the checkpoint could note.
  const bool plays = start || mixer_.playing();
  if (start) {
    player_.play(order);
    mixer_.setPlaying(true);
  } else {
    player_.jump(order);
  }
  moved_stopped_ = !plays;
  if (!plays) return;
  started_ = true;
  order_ = order;
  since_ns_ = machine::machine().now();
  until_ns_ = INT64_MAX;
}

void PlayerOutput::stopMusic() {
  const bool was_playing = mixer_.setPlaying(false);
  if (loaded_ && was_playing && SinkLive(&sink_)) {
    player_.stop();
    until_ns_ = std::min(until_ns_, machine::machine().now());
  }
}

void PlayerOutput::stop(bool finish) {
  // The mixing ends with the player's sound; at a shutdown the music has stopped already.
  if (finish && loaded_ && mixer_.playing() && SinkLive(&sink_)) player_.stop();
}

Position PlayerOutput::position() {
  if (!loaded_) return mixer_.rendered();
  Position p;
  player_.heard(p.order, p.row);
  return p;
}

bool PlayerOutput::save(Saved& out) const {
  if (!loaded_) return !mixer_.hasModule();
  if (moved_stopped_ || !player_.timedByMachine()) return false;
  out.untouched = !started_;
  out.start_ns = since_ns_;
  out.music_from = order_;
  out.music_until = until_ns_;
  return true;
}

void PlayerOutput::restore(const Saved& saved, bool running) {
  (void)running;  // the player keeps its own clock: only where the music started matters
  if (!loaded_ || saved.untouched) return;
  started_ = true;
  moved_stopped_ = false;
  order_ = static_cast<uint8_t>(saved.music_from);
  since_ns_ = saved.start_ns;
  until_ns_ = saved.music_until;
  player_.resume(order_, since_ns_, until_ns_);
}

}  // namespace sf::music
