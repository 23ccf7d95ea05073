// The X window's own answers. See x11_window.h.
#include "hosts/sdl/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "hosts/sdl/x11_library.h"

namespace sf::sdl {

namespace {

// The window's X handles; none where it is no X11 window.
struct Xlib {
  Display* display = nullptr;
  ::Window window = 0;

  explicit Xlib(SDL_Window* w) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn which struct layout the caller was built with, so it must be
    // filled in before the call.
    SDL_VERSION(&info.version);
    // info.info is a union, so its x11 member means something only for the X11 subsystem. On an
    // early return display stays null, which is what ok() tests.
    if (SDL_GetWindowWMInfo(w, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    display = info.info.x11.display;
    window = info.info.x11.window;
  }
  bool ok() const { return display != nullptr; }
};

}  // namespace

bool FullscreenRequestsHonoured(SDL_Window* window) {
  const Xlib x(window);
  if (!x.ok()) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using DefaultRoot = ::Window (*)(Display*);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto intern = XlibFunction<InternAtom>("XInternAtom");
  const auto root = XlibFunction<DefaultRoot>("XDefaultRootWindow");
  const auto get = XlibFunction<GetProperty>("XGetWindowProperty");
  const auto free = XlibFunction<Free>("XFree");
  if (intern == nullptr || root == nullptr || get == nullptr || free == nullptr) return true;
  // False makes the server create the atom if the name is not yet known.
  const Atom check = intern(x.display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads one 32-bit unit from offset 0, room for a single window id, and leaves the property in
  // place. A missing property also returns Success, with type None and no items, so the type and
  // count decide.
  const bool found = get(x.display, root(x.display), check, 0, 1, False, XA_WINDOW, &type, &format,
                         &items, &after, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  // Xlib allocates the data, which can be there even when the test above failed.
  if (data != nullptr) free(data);
  return found;
}

bool X11WindowSize(SDL_Window* window, int& w, int& h) {
  const Xlib x(window);
  if (!x.ok()) return false;
  using GetAttributes = Status (*)(Display*, ::Window, XWindowAttributes*);
  const auto get = XlibFunction<GetAttributes>("XGetWindowAttributes");
  XWindowAttributes a{};
  // A zero status means failure; w and h are then left as the caller had them.
  if (get == nullptr || get(x.display, x.window, &a) == 0) return false;
  w = a.width;
  h = a.height;
  return true;
}

}  // namespace sf::sdl
