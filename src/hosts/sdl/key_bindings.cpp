// The host keys' bindings. See key_bindings.h; their help lines are in key_help.cpp.
#include "hosts/sdl/key_bindings.h"

#include <SDL.h>

#include <iterator>

namespace sf::sdl {

namespace {

struct Binding {
  SDL_Scancode scancode;
  HostKey key;
};

// Keys bound where they are on the keyboard, whatever the layout prints on them.
constexpr Binding kBindings[] = {
    {SDL_SCANCODE_SPACE, HostKey::Pause},
    {SDL_SCANCODE_PAUSE, HostKey::Pause},
    {SDL_SCANCODE_AUDIOPLAY, HostKey::Pause},
    {SDL_SCANCODE_PAGEDOWN, HostKey::NextStage},
    {SDL_SCANCODE_PAGEUP, HostKey::PreviousStage},
    {SDL_SCANCODE_PERIOD, HostKey::Forward},
    {SDL_SCANCODE_COMMA, HostKey::Back},
    {SDL_SCANCODE_TAB, HostKey::Overlay},
    {SDL_SCANCODE_F12, HostKey::Screenshot},
    {SDL_SCANCODE_KP_PLUS, HostKey::VolumeUp},
    {SDL_SCANCODE_VOLUMEUP, HostKey::VolumeUp},
    {SDL_SCANCODE_KP_MINUS, HostKey::VolumeDown},
    {SDL_SCANCODE_VOLUMEDOWN, HostKey::VolumeDown},
    {SDL_SCANCODE_MUTE, HostKey::Mute},
    {SDL_SCANCODE_AUDIOMUTE, HostKey::Mute},
    {SDL_SCANCODE_F11, HostKey::Fullscreen},
    {SDL_SCANCODE_F1, HostKey::Help},
};

// The digit row, by place: 1 to 9 and 0 go to the start of stages 1 to 10.
constexpr SDL_Scancode kChapterKeys[] = {
    SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0,
};

// The keys the show reads: Escape, Enter and the arrows (the keypad's 8 4 6 2 make the same
// codes).
constexpr SDL_Scancode kShowsKeys[] = {
    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,    SDL_SCANCODE_KP_8,
    SDL_SCANCODE_KP_4,   SDL_SCANCODE_KP_6,   SDL_SCANCODE_KP_2,
};

struct MeaningBinding {
  SDL_Keycode keycode;
  HostKey key;
};

// Keys bound by what they mean in the user's layout: the key labelled M mutes wherever it is.
constexpr MeaningBinding kMeaningBindings[] = {
    {SDLK_m, HostKey::Mute},          {SDLK_PLUS, HostKey::VolumeUp},
    {SDLK_EQUALS, HostKey::VolumeUp}, {SDLK_MINUS, HostKey::VolumeDown},
    {SDLK_QUESTION, HostKey::Help},
};

}  // namespace

HostKey HostKeyFor(int scancode, int keycode, uint16_t mod) {
  if ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) &&
      (mod & KMOD_ALT) != 0)
    return HostKey::Fullscreen;
  for (const Binding& b : kBindings)
    if (b.scancode == scancode) return b.key;
  // A key the show reads stays the show's whatever a layout calls it.
  for (const SDL_Scancode show : kShowsKeys)
    if (show == scancode) return HostKey::None;
  if (keycode == SDLK_s && (mod & KMOD_CTRL) != 0) return HostKey::KeepSettings;
  // The digit row: with Shift (which AZERTY needs for its digits) always; without, unless the
  // layout gives the key a player key's meaning (AZERTY's 6 is its minus).
  const bool chapter = ChapterFor(scancode) != 0;
  if (chapter && (mod & KMOD_SHIFT) != 0) return HostKey::Chapter;
  // The question mark is Shift and the slash key on many layouts.
  if (keycode == SDLK_SLASH && (mod & KMOD_SHIFT) != 0) return HostKey::Help;
  for (const MeaningBinding& b : kMeaningBindings)
    if (b.keycode == keycode) return b.key;
  return chapter ? HostKey::Chapter : HostKey::None;
}

int ChapterFor(int scancode) {
  for (size_t i = 0; i < std::size(kChapterKeys); ++i)
    if (kChapterKeys[i] == scancode) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace sf::sdl
