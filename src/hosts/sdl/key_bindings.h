// Which keys of the keyboard are the player's (player/host_keys.h), and their help lines. None
// of them is a key the show reads anywhere: the setup screen reads Escape, Enter and the arrows
// (the keypad's 8, 4, 6 and 2 among them), the show only Escape.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/player/host_keys.h"

namespace sf::sdl {

using player::HostKey;

// The host key for a press of the key at SDL scancode `scancode`, which means SDL keycode
// `keycode` in the user's layout, with the modifiers `mod` (SDL's KMOD_ bits), or HostKey::None
// when the key is the show's. M, + and - are bound by their meaning (the layout's keycode),
// the others by their place on the keyboard.
HostKey HostKeyFor(int scancode, int keycode, uint16_t mod);

// The stage (from 1) a chapter key at `scancode` goes to; 0 when it is none.
int ChapterFor(int scancode);

// The table of host keys as help lines, each "  KEYS<padding>what it does\n".
std::string HostKeysHelp();
// The same table as the window's help screen shows it, one line each, with the mouse's actions.
std::vector<std::string> HostKeysHelpLines();

}  // namespace sf::sdl
