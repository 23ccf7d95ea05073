// The X window system's error handling around the window: see x11_errors.h.
#include "hosts/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "machine/runtime_error.h"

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

std::string X11DisplayProblem() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) return {};
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  if (xlib == nullptr) return {};
  using OpenDisplay = Display* (*)(const char*);
  using CloseDisplay = int (*)(Display*);
  const auto open = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
  const auto close = reinterpret_cast<CloseDisplay>(dlsym(xlib, "XCloseDisplay"));
  if (open == nullptr || close == nullptr) return {};
  Display* display = open(name);
  if (display != nullptr) {
    close(display);
    return {};
  }
  return "no X server answers at DISPLAY=" + printable(name);
}

}  // namespace sf::sdl
