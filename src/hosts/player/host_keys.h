// The player's own keys: pause, seeks, the overlay, screenshots, volume, the fullscreen
// toggle and the key help. They are the host's and never reach the emulated keyboard. Which key of
// a keyboard gives which is the window's binding table (sdl/key_bindings.h); what each does is the
// player's (controls.h).
//
// Thread rules: plain values, any thread.
#pragma once

#include <cstdint>

namespace sf::player {

enum class HostKey {
  None,
  Pause,          // the machine clock and the music stop; again: they go on
  NextStage,      // to the start of the next stage
  PreviousStage,  // to the start of this stage, or of the one before in its first seconds
  Forward,        // 10 s on
  Back,           // 10 s back
  Overlay,        // the information overlay on and off
  Screenshot,     // the picture as PNG files
  VolumeUp,
  VolumeDown,
  Mute,
  Fullscreen,
  Help,          // the list of the player's keys over the picture, on and off
  KeepSettings,  // the volume, mute, fullscreen and scale written to the config file
  Chapter,       // to the start of the stage the key numbers (the window tells which)
};

// How far Forward and Back move, and how long into a stage PreviousStage restarts it rather
// than going to the one before.
constexpr int64_t kSeekStepNs = 10'000'000'000;
constexpr int64_t kRestartStageWithinNs = 3'000'000'000;
// Volume steps, in percent of full gain.
constexpr int kVolumeStep = 10;

}  // namespace sf::player
