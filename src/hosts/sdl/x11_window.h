// What the X window system says of the window itself, where SDL's own answer can be wrong.
//
// SDL's desktop fullscreen asks the window manager to make the window fill the screen
// (_NET_WM_STATE_FULLSCREEN), and from then on reports the display's size as the window's.
// Without a window manager that follows such requests nobody acts on it: the X window keeps
// its size while SDL, its window surface and its renderer assume the display's, so the picture
// is laid out for a screen the window does not have and shows cropped, and it stays so after
// going back. Where no manager is there, the window makes itself fill the display instead.
//
// Thread rules: the main thread, while SDL video is open.
#pragma once

#include <SDL.h>

namespace sf::sdl {

// Whether SDL's fullscreen can work for `window`: it is no X11 window, or its display runs a
// window manager that says so (_NET_SUPPORTING_WM_CHECK on the root window), or Xlib cannot be
// asked.
bool FullscreenRequestsHonoured(SDL_Window* window);

// The X window's real size, as the server has it; false where it is no X11 window or Xlib cannot
// be asked.
bool X11WindowSize(SDL_Window* window, int& w, int& h);

}  // namespace sf::sdl
