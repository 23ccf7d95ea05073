// The page's sound output: the music module plays in the page's own player (an AudioWorklet
// running libopenmpt, web/music-worklet.js), so this sink renders nothing; it hands over the
// module and the playback commands with the machine's time of each, and reports the position
// at the machine's time from the song's position timeline the page keeps
// (web/music-timeline.js), as the window's kit does from the song's cache: a run with music is
// a function of machine time, which a seek's replay and the checkpoints rely on.
//
// Thread rules: the page's main thread only (the player's own thread is the browser's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio_sink.h"

namespace sf::web {

class WebAudioSink : public machine::AudioSink, public machine::ModulePlayer {
 public:
  // The device's rate becomes the player's output rate and a mono device gets the channels
  // mixed to the middle; 8-bit depth is beyond the player.
  bool open(const machine::AudioFormat& format, std::string& error) override;
  void close() override;
  machine::ModulePlayer* modulePlayer() override { return this; }

  bool load(const std::vector<uint8_t>& module, int interpolation, std::string& error) override;
  void play(uint8_t order) override;
  void jump(uint8_t order) override;
  void stop() override;
  void unload() override;
  void heard(uint8_t& order, uint8_t& row) override;
  bool timedByMachine() const override { return true; }
  void resume(uint8_t order, int64_t since_ns, int64_t until_ns) override;

 private:
  bool open_ = false;
};

}  // namespace sf::web
