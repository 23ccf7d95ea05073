// Host keys to the emulated keyboard: SDL scancodes (physical key positions) to PC set-1 make
// codes. Keys that need an E0 prefix on a real keyboard (arrows, the right-hand Ctrl and Alt,
// the editing block, keypad Enter and /) are given as their plain codes, the way the machine
// delivers them.
//
// Thread rules: a pure function, any thread.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sf::sdl {

// The set-1 make code of a host key, or 0 when the emulated keyboard has no such key.
uint8_t setOneMakeCode(SDL_Scancode scancode);

}  // namespace sf::sdl
