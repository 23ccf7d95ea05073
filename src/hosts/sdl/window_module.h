// The window module: the real-time backend (runRealTime and everything under it, with SDL and
// the libraries it pulls in) built as a shared module of its own, which the program loads only
// for a window run. Headless runs, the exports, --help and --version never load it, so they
// never pay for SDL's libraries at start-up.
//
// The module has one entry point with C linkage, starfold_window_run, looked up by name. It
// takes the run as pointers to the program's own C++ objects: program and module are built
// together by the same compiler from the same headers, and the run's build key and the
// objects' sizes are checked on entry, so a module from another build is refused, not called.
// No exception crosses the entry: the module catches them and hands them back.
//
// Thread rules: as runRealTime's (realtime.h): called on the process's main thread, one run
// at a time.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "hosts/sdl/realtime.h"

namespace sf::sdl {

// The module's file name, and the name of its entry point.
inline constexpr const char* kWindowModuleFile = "starfold-window.so";
inline constexpr const char* kWindowModuleEntry = "starfold_window_run";

// What a build of program and module must agree on: the entry's version and the compiler.
// Bumped when WindowRun or anything it points to changes in a way the sizes do not show.
inline constexpr const char* kWindowModuleBuild = "starfold-window 1; " __VERSION__;

// One window run, as the program hands it to the module and the module fills it in.
struct WindowRun {
  // Filled in by the program.
  const char* build = kWindowModuleBuild;
  std::size_t options_size = sizeof(RealTimeOptions);
  std::size_t limits_size = sizeof(hosts::RunLimits);
  std::size_t stats_size = sizeof(RealTimeStats);
  const RealTimeOptions* options = nullptr;
  const hosts::RunLimits* limits = nullptr;
  const std::function<int(Host&)>* program = nullptr;
  RealTimeStats* stats = nullptr;  // may be nullptr
  // Filled in by the module.
  int result = 0;              // runRealTime's result
  std::string error;           // a RealTimeError's text, or why the module refused the run
  std::exception_ptr escaped;  // any other exception that left runRealTime
};

// The entry's outcome.
enum WindowRunOutcome : int {
  kWindowRan = 0,         // run.result holds the program's result
  kWindowNotOpened = 1,   // run.error holds the RealTimeError's text
  kWindowThrew = 2,       // run.escaped holds what was thrown
  kWindowWrongBuild = 3,  // the module is not this program's build; run.error says how
};

// The entry's type.
using WindowRunEntry = int (*)(WindowRun* run);

}  // namespace sf::sdl

extern "C" int starfold_window_run(sf::sdl::WindowRun* run);
