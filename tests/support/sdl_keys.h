// A key pressed and let go at the window, as SDL's queue gets it from the keyboard: the key's
// place (`sc`), what the layout prints on it (`sym`; SDLK_UNKNOWN: the US layout's) and the
// modifiers held.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sf::testing {

inline void PressKey(SDL_Scancode sc, SDL_Keycode sym = SDLK_UNKNOWN, uint16_t mod = KMOD_NONE) {
  if (sym == SDLK_UNKNOWN) sym = SDL_SCANCODE_TO_KEYCODE(sc);
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
}

}  // namespace sf::testing
