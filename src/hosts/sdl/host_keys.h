// The player's own keys in the window: pause, seeks, the overlay, screenshots, volume and the
// fullscreen toggle. They are the host's and never reach the emulated keyboard. None of them is
// a key the show reads anywhere: the setup screen reads Escape, Enter and the arrows (the
// keypad's 8, 4, 6 and 2 among them), the show only Escape.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace sf::sdl {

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
};

// The host key for a press of the SDL scancode `scancode` with the modifiers `mod` (SDL's
// KMOD_ bits), or HostKey::None when the key is the show's.
HostKey HostKeyFor(int scancode, uint16_t mod);

// The table of host keys as help lines, each "  KEYS<padding>what it does\n".
std::string HostKeysHelp();

// How far Forward and Back move, and how long into a stage PreviousStage restarts it rather
// than going to the one before.
constexpr int64_t kSeekStepNs = 10'000'000'000;
constexpr int64_t kRestartStageWithinNs = 3'000'000'000;
// Volume steps, in percent of full gain.
constexpr int kVolumeStep = 10;

}  // namespace sf::sdl
