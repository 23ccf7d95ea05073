// Which keys of the keyboard are the player's (player/host_keys.h), and their help lines. None
// of them is a key the show reads anywhere: the setup screen reads Escape, Enter and the arrows
// (the keypad's 8, 4, 6 and 2 among them), the show only Escape.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/player/host_keys.h"

namespace sf::sdl {

using player::HostKey;

// The host key for a press of the SDL scancode `scancode` with the modifiers `mod` (SDL's
// KMOD_ bits), or HostKey::None when the key is the show's.
HostKey HostKeyFor(int scancode, uint16_t mod);

// The table of host keys as help lines, each "  KEYS<padding>what it does\n".
std::string HostKeysHelp();

}  // namespace sf::sdl
