// The output whose sink plays the module itself (the browser's player): the kit hands over the
// module and the playback commands and renders nothing. See kit_output.h for the thread rules.
#include <memory>

#include "music/kit_output.h"

namespace sf::music {

std::string PlayerOutput::loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
  std::string why;
  if (!player_.load(data, device_.interpolation, why))
    return "the module at " + std::to_string(place.offset) + " of " + place.path +
           " cannot be played: " + why;
  loaded_ = true;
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
  } else if (start) {
    player_.play(order);
    mixer_.setPlaying(true);
  } else {
    player_.jump(order);
  }
}

void PlayerOutput::stopMusic() {
  const bool was_playing = mixer_.setPlaying(false);
  if (loaded_ && was_playing && SinkLive(&sink_)) player_.stop();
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

}  // namespace sf::music
