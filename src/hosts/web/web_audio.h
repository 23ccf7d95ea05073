// The page's sound output: the music module plays in the page's own player (an AudioWorklet
// running libopenmpt, web/music-worklet.js), so this sink renders nothing; it hands over the
// module and the playback commands, and reports the position being heard (the player reports
// each new row; where the page gets no sound it renders the module unheard on the show's
// clock and reports that).
//
// Thread rules: the page's main thread only (the player's own thread is the browser's).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
  // Whether the show asked for the position heard since the last call: its waits then
  // followed the music's clock.
  bool takeAsked() { return std::exchange(asked_, false); }

 private:
  bool open_ = false;
  bool asked_ = false;
};

}  // namespace sf::web
