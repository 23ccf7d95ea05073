// The command line: one table of options, the parser over it and the help text made from it.
// Adding an option is one entry in the table in options.cpp (and its field here, or in the
// host's own settings).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "hosts/sdl/realtime.h"
#include "hosts/shared/run_limits.h"

namespace sf::app {

// Everything the command line sets. The host settings are the hosts' own structs, filled by
// the option table directly, so an option is one table entry and nothing copies it on.
struct Options {
  bool headless = false;  // virtual time, no window, no audio device
  std::string stage;      // empty: the whole show
  std::string data_path;  // empty: starfold.dat here or beside the program
  // --sound: the row to choose in each setup column (device, port, IRQ, DMA); typed into the
  // setup screen as a person would. None given: headless runs choose "No sound".
  std::optional<std::array<int16_t, 4>> sound;
  // --keys (scripted key events in time order), --max-frames and --until: every host's.
  hosts::RunLimits limits;
  // Headless outputs and --trace; empty paths are not written.
  headless::HeadlessConfig outputs;
  // The window: --fullscreen (--windowed), --scale (0: the backend chooses), --vsync, --volume,
  // --screenshots.
  sdl::RealTimeOptions window;
  // --loop: start the show again after this much of the end scroller; none: never.
  std::optional<int64_t> loop_ns;
  bool save_config = false;  // --save-config: write the settings to the config file and exit
};

enum class Command { Run, Help, Version, UsageError };

struct CommandLine {
  Command command = Command::Run;
  Options options;
  std::string error;  // for UsageError: the message, without the "starfold: " prefix
};

// Parses the arguments after the program name. Options may be written "--name value" or
// "--name=value"; a later option of the same name replaces an earlier one. --help and
// --version act where they stand, so later arguments are not looked at.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether `name` (e.g. "--scale") is an option that only window runs take.
bool IsWindowOption(std::string_view name);

// The complete --help text and the --version line, each ending in a line break. `host_keys` is
// the host's own key table (help lines), listed under the window's keys; empty: no such section.
std::string HelpText(std::string_view host_keys);
std::string VersionText();

// One option of the table as the manual page and the shell completions show it, in the order
// of the help text.
struct OptionDoc {
  std::string name;     // "--frames"
  std::string arg;      // the value's name ("DIR"); empty for a switch
  std::string section;  // the help's section: "Options", "Headless runs" or "Window"
  std::string help;     // the help as one paragraph
  // The values a shell completes for it (the stages, the devices, on|off, ...); empty: a file
  // name for FILE, a folder for DIR, nothing otherwise.
  std::vector<std::string> values;
};
std::vector<OptionDoc> OptionDocs();

}  // namespace sf::app
