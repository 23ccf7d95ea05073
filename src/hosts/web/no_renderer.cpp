// The module renderer of a build without a player library: the browser's music plays in the
// page's own player (web_audio.h), so a run that would render samples itself (the virtual-time
// mode with a sound device chosen) is told so through the kit's module-load failure.
#include <stdexcept>

#include "music/module_renderer.h"

namespace sf::music {

std::unique_ptr<ModuleRenderer> MakeModuleRenderer(const std::vector<uint8_t>&, int) {
  throw std::runtime_error("this build plays music only in the page's real-time player");
}

}  // namespace sf::music
