// The audio output as the player drives it: the machine's sink, with the player's pause and
// gain after the emulated device, and the replays of a seek, in which the output renders on the
// show's thread exactly as far as machine time has come and goes on from there afterwards.
// The window's audio device implements it (sdl/audio.h).
//
// Thread rules: as AudioSink for the sink's part; beginReplay, renderTo, endReplay and
// keepOpenForReplay come on the show's thread; setPaused and setGain from any thread.
#pragma once

#include <cstdint>

#include "machine/audio_sink.h"

namespace sf::player {

class PlayerAudio : public machine::AudioSink {
 public:
  // The host's pause: the output plays silence and asks the source for nothing.
  virtual void setPaused(bool paused) = 0;
  // The host's gain on what the output plays, 0 (mute) to 1.
  virtual void setGain(float gain) = 0;
  // Replays: from now on start() leaves the output quiet and renderTo() renders on the
  // calling (show) thread; `clock` gives the machine time start() is called at.
  virtual void beginReplay(int64_t (*clock)(void*), void* clock_self) = 0;
  // Renders the source up to machine time `t`, as far as start() was called; a no-op before.
  virtual void renderTo(int64_t t) = 0;
  // Back in real time: the output goes on from the frame renderTo reached.
  virtual void endReplay() = 0;
  // A seek is about to start the program again: the next close() only quiets the output and
  // an open() in the same format that follows takes it up again.
  virtual void keepOpenForReplay() = 0;
};

}  // namespace sf::player
