// The player that renders the music module into samples for the kit, and the music position.
//
// The kit renders through a ModuleRenderer whenever the host's output wants samples (or none
// at all); a host whose output plays the module itself (machine::ModulePlayer) needs none.
// The native build makes it with libopenmpt (openmpt_renderer.cpp); a build without a player
// library links a maker that refuses, with its reason.
//
// Thread rules: a renderer is used by one thread at a time (the kit holds its lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sf::music {

struct Position {
  uint8_t order = 0;
  uint8_t row = 0;
  bool operator==(const Position&) const = default;
};

class ModuleRenderer {
 public:
  virtual ~ModuleRenderer() = default;
  // Moves playback to (order, row).
  virtual void setPosition(uint8_t order, uint8_t row) = 0;
  // The position after the last rendered frame.
  virtual Position position() const = 0;
  // Renders up to `frames` frames at `rate`, interleaved, 1 or 2 channels; returns the frames
  // made (fewer at the end of the song). Throws std::exception when the player fails.
  virtual size_t read(int rate, int channels, size_t frames, int16_t* out) = 0;
};

// A renderer for the module bytes that loops for ever by the song's own jumps, without dither,
// with `interpolation` filter taps (1 none, 2 linear, 4 cubic). Throws std::exception with the
// player's reason when the module cannot be played.
std::unique_ptr<ModuleRenderer> MakeModuleRenderer(const std::vector<uint8_t>& module,
                                                   int interpolation);

}  // namespace sf::music
