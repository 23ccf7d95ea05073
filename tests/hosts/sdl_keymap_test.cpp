// Host keys map to the set-1 codes of the same keys: checked against the machine's own BIOS
// translation, so the table and the US layout the machine assumes agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/key_bindings.h"
#include "hosts/sdl/keymap.h"
#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs
namespace {

// Virtual time; every key handed over at once.
class KeysHost : public Host {
 public:
  int64_t now() override { return t_; }
  void sleepUntil(int64_t t) override { t_ = std::max(t_, t); }
  void refresh(const Refresh&) override {}
  void pollKeys(int64_t, std::vector<KeyEvent>& out) override {
    for (uint8_t k : keys) out.push_back(KeyEvent{t_, k});
    keys.clear();
  }
  void console(std::string_view) override {}
  std::vector<uint8_t> keys;

 private:
  int64_t t_ = 0;
};

TEST(SdlKeymapTest, PrintableKeysTypeTheirUsCharacters) {
  struct Case {
    SDL_Scancode first, last;
    std::string chars;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, SDL_SCANCODE_Z, "abcdefghijklmnopqrstuvwxyz"},
      {SDL_SCANCODE_1, SDL_SCANCODE_0, "1234567890"},
      {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE, "\r\x1b\b\t "},
      {SDL_SCANCODE_MINUS, SDL_SCANCODE_BACKSLASH, "-=[]\\"},
      {SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_SLASH, ";'`,./"},
  };
  for (const Case& c : cases) {
    KeysHost host;
    Machine m(host);
    std::string typed;
    for (int sc = c.first; sc <= c.last; ++sc) {
      const uint8_t make = setOneMakeCode(static_cast<SDL_Scancode>(sc));
      ASSERT_NE(make, 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
      host.keys = {make, static_cast<uint8_t>(make | 0x80)};
      const uint16_t k = m.biosReadKey();
      EXPECT_EQ(k >> 8, make);
      typed += static_cast<char>(k & 0xFF);
    }
    EXPECT_EQ(typed, c.chars);
  }
}

TEST(SdlKeymapTest, ControlKeysAndKeysWithoutACode) {
  struct Case {
    SDL_Scancode sc;
    uint8_t make;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_RCTRL, 0x1D},
      {SDL_SCANCODE_LALT, 0x38},
      {SDL_SCANCODE_RALT, 0x38},
      {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F10, 0x44},
      {SDL_SCANCODE_UP, 0x48},
      {SDL_SCANCODE_DOWN, 0x50},
      {SDL_SCANCODE_LEFT, 0x4B},
      {SDL_SCANCODE_RIGHT, 0x4D},
      {SDL_SCANCODE_KP_ENTER, 0x1C},
      {SDL_SCANCODE_APPLICATION, 0},
      {SDL_SCANCODE_UNKNOWN, 0},
      {static_cast<SDL_Scancode>(SDL_NUM_SCANCODES), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(setOneMakeCode(c.sc), c.make) << SDL_GetScancodeName(c.sc);
}

// The player's keys never take a key the show reads: the setup screen's Escape, Enter and
// arrows (the keypad's 8 4 6 2 make the same codes), the show's Escape. Every host key is in
// the help.
TEST(SdlKeymapTest, HostKeysAreNoneOfTheShowsKeys) {
  const uint8_t show_reads[] = {0x01, 0x1C, 0x48, 0x4B, 0x4D, 0x50};
  int host_keys = 0;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const SDL_Keycode meaning = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
    if (HostKeyFor(sc, meaning, KMOD_NONE) == HostKey::None) continue;
    ++host_keys;
    const uint8_t make = setOneMakeCode(static_cast<SDL_Scancode>(sc));
    for (uint8_t read : show_reads)
      EXPECT_NE(make, read) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
  }
  EXPECT_GE(host_keys, 10);
  // Enter is the setup screen's, Alt+Enter the host's.
  EXPECT_EQ(HostKeyFor(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE), HostKey::None);
  EXPECT_EQ(HostKeyFor(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), HostKey::Fullscreen);
  const std::string help = HostKeysHelp();
  for (const char* key :
       {"F1, ?", "Space", "Pause", "Page Down", "Page Up", "1 ... 9, 0", "period", "comma", "Tab",
        "F12", "+ / -", "M", "F11, Alt+Enter", "media", "wheel", "double click", "seek bar"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  // The help screen shows every line of the table.
  const std::vector<std::string> screen = HostKeysHelpLines();
  for (const char* key : {"F1, ?", "F11, Alt+Enter", "double click"}) {
    bool found = false;
    for (const std::string& line : screen) found = found || line.find(key) != std::string::npos;
    EXPECT_TRUE(found) << key;
  }
}

// M, + and - go by what the layout prints on the key, wherever it is; the show's keys and the
// other player keys go by the key's place. On AZERTY the key labelled M sits where a US keyboard
// has the semicolon, and the US M's place gives a comma; the key labelled - is the 6 key's.
TEST(SdlKeymapTest, MuteAndVolumeFollowTheLayoutTheOthersThePlace) {
  const struct {
    SDL_Scancode place;
    SDL_Keycode meaning;
    uint16_t mod;
    HostKey key;
  } cases[] = {
      {SDL_SCANCODE_SEMICOLON, SDLK_m, KMOD_NONE, HostKey::Mute},    // AZERTY M
      {SDL_SCANCODE_M, SDLK_COMMA, KMOD_NONE, HostKey::None},        // AZERTY comma
      {SDL_SCANCODE_6, SDLK_MINUS, KMOD_NONE, HostKey::VolumeDown},  // AZERTY -
      {SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_NONE, HostKey::VolumeUp},
      {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, KMOD_NONE, HostKey::VolumeUp},  // German +
      {SDL_SCANCODE_M, SDLK_m, KMOD_NONE, HostKey::Mute},                    // US M
      {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT, HostKey::Help},          // US ?
      {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_NONE, HostKey::None},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, HostKey::Help},
      {SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_NONE, HostKey::Chapter},  // AZERTY 1, by place
      {SDL_SCANCODE_0, SDLK_0, KMOD_NONE, HostKey::Chapter},
      {SDL_SCANCODE_6, SDLK_MINUS, KMOD_LSHIFT, HostKey::Chapter},  // AZERTY 6
      {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, HostKey::None},
      {SDL_SCANCODE_O, SDLK_s, KMOD_LCTRL, HostKey::KeepSettings},  // Dvorak S
      {SDL_SCANCODE_S, SDLK_s, KMOD_NONE, HostKey::None},
      {SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, HostKey::Fullscreen},
      {SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, KMOD_NONE, HostKey::Pause},
      {SDL_SCANCODE_AUDIOMUTE, SDLK_AUDIOMUTE, KMOD_NONE, HostKey::Mute},
      {SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, KMOD_NONE, HostKey::VolumeUp},
      {SDL_SCANCODE_VOLUMEDOWN, SDLK_VOLUMEDOWN, KMOD_NONE, HostKey::VolumeDown},
      // A seek key stays where it is whatever the layout calls it (AZERTY ; at the US comma).
      {SDL_SCANCODE_COMMA, SDLK_SEMICOLON, KMOD_NONE, HostKey::Back},
      // Escape is the show's in every layout.
      {SDL_SCANCODE_ESCAPE, SDLK_m, KMOD_NONE, HostKey::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostKeyFor(c.place, c.meaning, c.mod), c.key) << SDL_GetScancodeName(c.place);
}

}  // namespace
}  // namespace sf::sdl
