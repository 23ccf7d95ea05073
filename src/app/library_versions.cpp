// The libraries' versions: the headers' macros at build time, their own calls at run time. SDL
// is the window module's (app/window_run.h), which --version does not load: its version is
// the one the module was built with.
#include "app/library_versions.h"

#include <SDL_version.h>
#include <libopenmpt/libopenmpt_version.h>

#include <libopenmpt/libopenmpt.hpp>

#include "hosts/picture/png_writer.h"

#ifndef STARFOLD_FREETYPE_VERSION
#define STARFOLD_FREETYPE_VERSION "unknown"
#endif

namespace sf::app {

namespace {

std::string line(const char* name, const std::string& run, const std::string& built) {
  std::string out = std::string(name) + " " + run;
  if (run != built) out += " (built with " + built + ")";
  return out + "\n";
}

std::string sdlVersion(const SDL_version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace

std::string LibraryVersionsText() {
  SDL_version sdl_built;
  SDL_VERSION(&sdl_built);
  // libopenmpt's own string carries what the headers' API version does not (a pre-release
  // tag, say); the numbers are the same.
  const std::uint32_t mpt = openmpt::get_library_version();
  const std::string mpt_run = std::to_string(mpt >> 24) + "." + std::to_string((mpt >> 16) & 0xff) +
                              "." + std::to_string(mpt & 0xffff);
  const std::string deflate =
      "libdeflate " + picture::DeflateVersion() + " (the PNG files' compressor)\n";
  return "SDL " + sdlVersion(sdl_built) + " (the window's, as built; loaded for a window only)\n" +
         line("libopenmpt", mpt_run, OPENMPT_API_VERSION_STRING) + deflate +
         "FreeType " STARFOLD_FREETYPE_VERSION " (the data-set generator's, at build time)\n";
}

}  // namespace sf::app
