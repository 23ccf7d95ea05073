// Xlib's functions, looked up by name. SDL loads Xlib by name at run time ("libX11.so.6");
// loaded here by the same name, it is the same instance, so handlers set through it are the
// ones SDL's connection uses. The library stays loaded for the whole process: handlers set
// through it must outlive SDL's use of it.
//
// Thread rules: any thread.
#pragma once

#include <dlfcn.h>

namespace sf::sdl {

// Xlib's handle, loaded the first time; nullptr where it cannot be loaded.
inline void* XlibHandle() {
  static void* const xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  return xlib;
}

// The function `name` of Xlib as type F; nullptr where Xlib or the function is not there.
template <class F>
F XlibFunction(const char* name) {
  void* const xlib = XlibHandle();
  return xlib != nullptr ? reinterpret_cast<F>(dlsym(xlib, name)) : nullptr;
}

}  // namespace sf::sdl
