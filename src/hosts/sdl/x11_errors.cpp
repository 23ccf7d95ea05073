// The X window system's error handling around the window: see x11_errors.h.
#include "hosts/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>

namespace sf::sdl {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

std::atomic<ErrorHandler> previous_handler{nullptr};

extern "C" int tolerateGoneWindowWakeups(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  const ErrorHandler previous = previous_handler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void TolerateWakeupsToGoneWindows() {
  // SDL loads Xlib by name at run time; loaded here first, it is the same instance. The handle
  // is kept: the handler must outlive SDL's use of the library.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  if (xlib == nullptr) return;
  const auto set = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
  if (set != nullptr) {
    const ErrorHandler was = set(&tolerateGoneWindowWakeups);
    if (was != &tolerateGoneWindowWakeups) previous_handler = was;
  }
}

}  // namespace sf::sdl
