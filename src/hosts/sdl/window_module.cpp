// The window module's entry point (window_module.h). Built into the module only, never into
// the sf_sdl library the tests link.
#include "hosts/sdl/window_module.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) int starfold_window_run(sf::sdl::WindowRun* run) {
  using namespace sf::sdl;
  if (std::strcmp(run->build, kWindowModuleBuild) != 0 ||
      run->options_size != sizeof(RealTimeOptions) ||
      run->limits_size != sizeof(sf::hosts::RunLimits) ||
      run->stats_size != sizeof(RealTimeStats)) {
    run->error = std::string("the window module is from another build (") + kWindowModuleBuild +
                 ", the program " + run->build + ")";
    return kWindowWrongBuild;
  }
  try {
    run->result = runRealTime(*run->options, *run->limits, *run->program, run->stats);
    return kWindowRan;
  } catch (const RealTimeError& e) {
    run->error = e.what();
    return kWindowNotOpened;
  } catch (...) {
    run->escaped = std::current_exception();
    return kWindowThrew;
  }
}
