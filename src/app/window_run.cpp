// The window module's loading and its one call. See window_run.h.
#include "app/window_run.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "hosts/sdl/window_module.h"

namespace sf::app {

namespace fs = std::filesystem;

#ifndef STARFOLD_WINDOW_MODULE_FROM_BIN
#define STARFOLD_WINDOW_MODULE_FROM_BIN "../lib/starfold"
#endif

std::string InstalledWindowModuleDir() { return STARFOLD_WINDOW_MODULE_FROM_BIN; }

std::vector<std::string> WindowModuleCandidates(const std::string& program_dir,
                                                const std::string& installed_dir) {
  if (program_dir.empty()) return {};
  const fs::path dir(program_dir);
  return {(dir / sdl::kWindowModuleFile).lexically_normal().string(),
          (dir / installed_dir / sdl::kWindowModuleFile).lexically_normal().string()};
}

namespace {

// The module's entry, loaded on first use and kept for the process's life (SDL's threads and
// handlers may outlive a run, so the module is never unloaded). Throws RealTimeError.
sdl::WindowRunEntry loadEntry() {
  static sdl::WindowRunEntry entry = nullptr;
  if (entry != nullptr) return entry;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const std::vector<std::string> candidates =
      WindowModuleCandidates(ec ? std::string() : exe.parent_path().string());
  std::string path;
  for (const std::string& c : candidates) {
    std::error_code found;
    if (fs::exists(c, found)) {
      path = c;
      break;
    }
  }
  if (path.empty()) {
    std::string looked;
    for (const std::string& c : candidates) looked += (looked.empty() ? " " : ", ") + c;
    throw sdl::RealTimeError(std::string("cannot open the window: no window module (") +
                             sdl::kWindowModuleFile + ") in" +
                             (looked.empty() ? " the program's folder" : looked));
  }
  // RTLD_LOCAL: the module's own copies of the libraries it shares with the program stay its
  // own; only its entry is looked up.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* said = dlerror();
    std::string why = said != nullptr ? said : "unknown error";
    // The loader names the module itself first when the fault is the module's own.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    throw sdl::RealTimeError("cannot open the window: cannot load " + path + ": " + why);
  }
  void* symbol = dlsym(module, sdl::kWindowModuleEntry);
  if (symbol == nullptr) {
    dlclose(module);
    throw sdl::RealTimeError("cannot open the window: " + path + " has no " +
                             sdl::kWindowModuleEntry);
  }
  entry = reinterpret_cast<sdl::WindowRunEntry>(symbol);
  return entry;
}

}  // namespace

int RunWindow(const sdl::RealTimeOptions& options, const hosts::RunLimits& limits,
              const std::function<int(machine::Host&)>& program) {
  sdl::WindowRun run;
  run.options = &options;
  run.limits = &limits;
  run.program = &program;
  switch (loadEntry()(&run)) {
    case sdl::kWindowRan:
      return run.result;
    case sdl::kWindowThrew:
      std::rethrow_exception(run.escaped);
    case sdl::kWindowWrongBuild:
      throw sdl::RealTimeError("cannot open the window: " + run.error);
    default:
      throw sdl::RealTimeError(run.error);
  }
}

}  // namespace sf::app
