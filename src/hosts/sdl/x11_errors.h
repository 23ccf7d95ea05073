// The X window system's error handling around the window. SDL wakes its waiting main thread by
// sending an event, over a connection of its own, to a window of the program's; a wake-up that
// reaches the server after that window has gone (SDL remakes its window when it changes how it
// draws) is refused with BadWindow, and Xlib's default handler ends the whole program with exit
// code 1. It comes late, often only when SDL closes its connections at the end of the run, after
// the window has gone. Such a refusal is harmless: the main thread is awake anyway. This handler
// lets that one error pass and hands every other to the handler that was there before.
//
// Thread rules: call on the main thread before SDL's video subsystem starts: SDL keeps the
// handler it finds and puts it back when it stops, so this one stays through SDL's own end.
// Does nothing where Xlib is not installed.
#pragma once

#include <string>

namespace sf::sdl {

void TolerateWakeupsToGoneWindows();

// Why the X display that DISPLAY names cannot be opened ("no X server answers at
// DISPLAY=:99"), or empty when DISPLAY is unset or empty, the display opens, or Xlib is not
// installed: a window system that failed to open is then blamed on the right one. What Xlib
// writes on standard error meanwhile is the caller's to hold back.
// Thread rules: the main thread, with no window open.
std::string X11DisplayProblem();

}  // namespace sf::sdl
