// The host keys' help lines. See key_bindings.h. No SDL here: the program's --help prints them
// without loading the window module.
#include <algorithm>
#include <string_view>

#include "hosts/sdl/key_bindings.h"

namespace sf::sdl {

namespace {

// The help lines, in the order a person meets them.
constexpr const char* kHelp[][2] = {
    {"F1, ?", "this list of keys on/off, over the picture"},
    {"Space, Pause", "pause and go on (also the media play key)"},
    {"Page Down", "next stage"},
    {"Page Up", "back to the start of the stage (in its first 3 s:\nthe stage before)"},
    {"1 ... 9, 0",
     "to the start of stage 1 ... 9, 10 (the digit row; with\nShift too, as on AZERTY)"},
    {". (period)", "10 s forward"},
    {", (comma)", "10 s back"},
    {"Tab", "overlay on/off: stage, show time, music order and row,\nframes per second, volume"},
    {"F12", "screenshot: two PNG files (320x200 and the window's 4:3\nsize) named by the time"},
    {"+ / -", "volume up / down (also on the keypad, the media keys\nand the mouse wheel)"},
    {"M", "mute on/off (also the media mute key)"},
    {"F11, Alt+Enter", "fullscreen on/off (also a double click)"},
    {"mouse",
     "moved: the seek bar along the bottom for 3 s (with\nthe overlay always); a click or drag on "
     "it seeks there,\nthe pointer on it names the stage there"},
    {"Ctrl+S",
     "keep the volume (0 when muted), fullscreen and the\nwindow's scale in the config file"},
};

}  // namespace

// Builds the window's list by cutting up the text of HostKeysHelp, so both lists come from one
// table; only the title and the mouse lines are added here.
std::vector<std::string> HostKeysHelpLines() {
  std::vector<std::string> lines = {"The player's keys", ""};
  const std::string help = HostKeysHelp();
  for (size_t at = 0; at < help.size();) {
    const size_t nl = help.find('\n', at);
    // Drops the two-space indent that each line of that text starts with. Continuation lines lose
    // the same two, so the columns still line up, with the text at 20 instead of 22. The search
    // for the line end relies on every line ending in a newline: without one, `at` would wrap to 0
    // and the loop would start over.
    lines.push_back(help.substr(at + 2, nl - at - 2));
    at = nl + 1;
  }
  lines.emplace_back("");
  lines.emplace_back("Mouse: a double click for fullscreen, the wheel for");
  lines.emplace_back("the volume. F1 or ? closes this list.");
  return lines;
}

std::string HostKeysHelp() {
  constexpr size_t kColumn = 22;
  std::string out;
  for (const auto& [keys, what] : kHelp) {
    std::string head = std::string("  ") + keys;
    // Pads the keys to column 22, or to two spaces past them when they are longer. "F11,
    // Alt+Enter" makes 16 characters with its indent and is filled up to 22.
    head.resize(std::max(kColumn, head.size() + 2), ' ');
    std::string_view rest = what;
    // One pass for each line of the description; those after the first get blanks in place of the
    // keys.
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
