// The X window system's error handling around the window: see x11_errors.h.
#include "hosts/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "hosts/sdl/x11_library.h"
#include "machine/runtime_error.h"

namespace sf::sdl {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

// Null until a handler has been installed. Atomic because Xlib can run the error callback on
// whichever thread is using a connection, not only the one that installed it.
std::atomic<ErrorHandler> previous_handler{nullptr};

extern "C" int tolerateGoneWindowWakeups(Display* display, XErrorEvent* error) {
  // Both codes must match: BadWindow from another request, or another error from X_SendEvent,
  // still goes to the earlier handler.
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  const ErrorHandler previous = previous_handler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

using IOErrorHandler = int (*)(Display*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);

// The run's stop, the thread that set it, and whether a thread has begun to end the program.
std::function<void()> lost_display_stop;
std::thread::id lost_display_stop_thread;
std::atomic<bool> lost_display_ending{false};
IOErrorHandler previous_io_handler = nullptr;

extern "C" int endOnLostDisplay(Display*) {
  // exchange returns the old value, so exactly one thread sees false and goes on to end the
  // program.
  if (lost_display_ending.exchange(true)) {
    for (;;) pause();  // another thread is ending the program
  }
  std::fputs("starfold: lost the connection to the display\n", stderr);
  std::fflush(stderr);
  // The thread id is tested first, so a different thread never touches the std::function.
  if (std::this_thread::get_id() == lost_display_stop_thread && lost_display_stop)
    lost_display_stop();
  // _exit skips stdio's own flushing and the atexit handlers, so buffered output must be written
  // out here or it is lost.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

void EndRunsOnLostDisplay(std::function<void()> stop) {
  const auto set = XlibFunction<SetIOErrorHandler>("XSetIOErrorHandler");
  if (set == nullptr) return;
  if (stop) {
    lost_display_stop = std::move(stop);
    lost_display_stop_thread = std::this_thread::get_id();
    const IOErrorHandler was = set(&endOnLostDisplay);
    // A second install in a row gets this handler back; saving it would make the later removal
    // restore endOnLostDisplay itself.
    if (was != &endOnLostDisplay) previous_io_handler = was;
  } else {
    set(previous_io_handler);
    previous_io_handler = nullptr;
    lost_display_stop = nullptr;
  }
}

void TolerateWakeupsToGoneWindows() {
  const auto set = XlibFunction<SetErrorHandler>("XSetErrorHandler");
  if (set != nullptr) {
    const ErrorHandler was = set(&tolerateGoneWindowWakeups);
    // Saving the handler as its own predecessor would make it call itself without end on the first
    // error it passes on.
    if (was != &tolerateGoneWindowWakeups) previous_handler = was;
  }
}

std::string X11DisplayProblem() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) return {};
  using OpenDisplay = Display* (*)(const char*);
  using CloseDisplay = int (*)(Display*);
  const auto open = XlibFunction<OpenDisplay>("XOpenDisplay");
  const auto close = XlibFunction<CloseDisplay>("XCloseDisplay");
  if (open == nullptr || close == nullptr) return {};
  Display* display = open(name);
  if (display != nullptr) {
    close(display);
    return {};
  }
  return "no X server answers at DISPLAY=" + printable(name);
}

}  // namespace sf::sdl
