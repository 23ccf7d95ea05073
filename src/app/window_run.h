// A window run through the window module (hosts/sdl/window_module.h): the module is found
// beside the program or in its prefix's LIBDIR/starfold folder, from the program's real location
// only (never from the environment, the current folder or the command line), loaded for the
// run and called.
//
// Thread rules: RunWindow as sdl::runRealTime: on the main thread, one run at a time. The
// candidates are a plain function of their argument.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hosts/sdl/realtime.h"

namespace sf::app {

// The module's folder in an installed prefix, as the way from the program's folder: "../lib/
// starfold" for most prefixes, "../lib/<triplet>/starfold" for Debian's /usr (the build's
// GNU install folders).
std::string InstalledWindowModuleDir();

// The places the module may be, in order: program_dir/starfold-window.so (the build tree), then
// program_dir/`installed_dir`/starfold-window.so (an installed prefix). Empty when program_dir
// is (the program's place is not known).
std::vector<std::string> WindowModuleCandidates(
    const std::string& program_dir, const std::string& installed_dir = InstalledWindowModuleDir());

// sdl::runRealTime, in the module found from this process's /proc/self/exe. Throws
// sdl::RealTimeError (one line, as a display that cannot be opened does) when no module is
// there, it cannot be loaded (SDL or a library it needs is missing) or it is not this
// program's build; passes on what the run throws.
int RunWindow(const sdl::RealTimeOptions& options, const hosts::RunLimits& limits,
              const std::function<int(machine::Host&)>& program);

}  // namespace sf::app
