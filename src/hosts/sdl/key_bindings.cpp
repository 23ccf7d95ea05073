// The host keys' bindings and their help lines. See key_bindings.h.
#include "hosts/sdl/key_bindings.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>

namespace sf::sdl {

namespace {

struct Binding {
  SDL_Scancode scancode;
  HostKey key;
};

constexpr Binding kBindings[] = {
    {SDL_SCANCODE_SPACE, HostKey::Pause},
    {SDL_SCANCODE_PAUSE, HostKey::Pause},
    {SDL_SCANCODE_PAGEDOWN, HostKey::NextStage},
    {SDL_SCANCODE_PAGEUP, HostKey::PreviousStage},
    {SDL_SCANCODE_PERIOD, HostKey::Forward},
    {SDL_SCANCODE_COMMA, HostKey::Back},
    {SDL_SCANCODE_TAB, HostKey::Overlay},
    {SDL_SCANCODE_F12, HostKey::Screenshot},
    {SDL_SCANCODE_EQUALS, HostKey::VolumeUp},
    {SDL_SCANCODE_KP_PLUS, HostKey::VolumeUp},
    {SDL_SCANCODE_MINUS, HostKey::VolumeDown},
    {SDL_SCANCODE_KP_MINUS, HostKey::VolumeDown},
    {SDL_SCANCODE_M, HostKey::Mute},
};

// The help lines, in the order a person meets them.
constexpr const char* kHelp[][2] = {
    {"Space, Pause", "pause and go on"},
    {"Page Down", "next stage"},
    {"Page Up", "back to the start of the stage (in its first 3 s:\nthe stage before)"},
    {". (period)", "10 s forward"},
    {", (comma)", "10 s back"},
    {"Tab", "overlay on/off: stage, show time, music order and row,\nframes per second, volume"},
    {"F12", "screenshot: two PNG files (320x200 and the window's 4:3\nsize) named by the time"},
    {"+ / -", "volume up / down (also on the keypad)"},
    {"M", "mute on/off"},
    {"Alt+Enter", "fullscreen on/off"},
};

}  // namespace

HostKey HostKeyFor(int scancode, uint16_t mod) {
  if ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) &&
      (mod & KMOD_ALT) != 0)
    return HostKey::Fullscreen;
  for (const Binding& b : kBindings)
    if (b.scancode == scancode) return b.key;
  return HostKey::None;
}

std::string HostKeysHelp() {
  constexpr size_t kColumn = 22;
  std::string out;
  for (const auto& [keys, what] : kHelp) {
    std::string head = std::string("  ") + keys;
    head.resize(std::max(kColumn, head.size() + 2), ' ');
    std::string_view rest = what;
    for (bool first = true;; first = false) {
      const size_t nl = rest.find('\n');
      out += first ? head : std::string(kColumn, ' ');
      out += rest.substr(0, nl);
      out += '\n';
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return out;
}

}  // namespace sf::sdl
