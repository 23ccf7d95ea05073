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

#include <functional>
#include <string>

namespace sf::sdl {

void TolerateWakeupsToGoneWindows();

// A lost connection to the X server (the server ended, the network went) is fatal to Xlib: its
// handler for it must not return, and Xlib's own calls exit(), which tears the program down
// under the threads that still run (SDL's audio thread among them) and can crash it. While a
// run is in progress, EndRunsOnLostDisplay makes it one line on stderr, then `stop` (which
// ends the show and waits for its thread), then exit code 1 at once, leaving the rest to the
// system. The first thread to meet the loss ends the program; any other that meets it waits
// for that. `stop` runs only when the loss is met on the thread that installed it; empty
// `stop` puts back the handler that was there before.
//
// Thread rules: install and remove on the main thread, after SDL's video subsystem started
// (SDL may set its own handler there) and before it stops.
void EndRunsOnLostDisplay(std::function<void()> stop);

// Why the X display that DISPLAY names cannot be opened ("no X server answers at
// DISPLAY=:99"), or empty when DISPLAY is unset or empty, the display opens, or Xlib is not
// installed: a window system that failed to open is then blamed on the right one. What Xlib
// writes on standard error meanwhile is the caller's to hold back.
// Thread rules: the main thread, with no window open.
std::string X11DisplayProblem();

}  // namespace sf::sdl
