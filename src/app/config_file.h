// The config file: the window's settings kept between runs, $XDG_CONFIG_HOME/starfold/
// starfold.conf (or ~/.config/starfold/starfold.conf), a text of `key = value` lines. The keys
// are the window options' names without the dashes: sound (typed into the setup screen as
// --sound does), scale, fullscreen and vsync (each yes/no, on/off or true/false), volume and
// screenshots (a leading ~ or ~/ is the home folder). The command line overrides the file;
// headless runs never read it, so their outputs stay the same on every machine. Nothing is
// written there unless --save-config asks.
//
// The text: a line whose first visible character is # is a comment; so is everything from a #
// that begins a value or follows a space or tab in it. A value in double quotes is taken as
// it is (spaces, # and a leading ~ included), with \" for a quote and \\ for a backslash.
// A UTF-8 byte order mark may begin the file. The file is a regular file of at most
// kConfigMaxBytes, each line at most kConfigMaxLine bytes, without control bytes but tabs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace sf::app {

inline constexpr size_t kConfigMaxBytes = 64 * 1024;
inline constexpr size_t kConfigMaxLine = 8 * 1024;

// Where the config file is; "" when neither XDG_CONFIG_HOME nor HOME says.
std::string ConfigFilePath();

// Parses `args` as ParseCommandLine does; for a window run, the settings of the config file at
// `config_path` come first (a missing file has none), so the command line wins. A file that
// cannot be read (not a regular file, no permission, a symlink loop) or a bad line of it is a
// UsageError whose one-line message names the file (and the line); with --save-config a file
// that is read but cannot be parsed is passed over, so that saving can repair it.
CommandLine ParseWithConfigFile(const std::vector<std::string>& args,
                                const std::string& config_path);

// The same, with the file's text given; `name` stands for the file in messages.
CommandLine ParseWithConfigText(const std::vector<std::string>& args, std::string_view text,
                                const std::string& name);

// The config file's text for the window settings in `options`, made anew.
std::string ConfigFileText(const Options& options);

// The text --save-config writes for `options` over a file holding `old_text` (parsed without
// fault): the lines that set a value now different are rewritten in place (their layout and
// trailing comment kept), settings it lacks appended; comments and other lines stay as they
// are. "" when the result would not read back as `options` (then write ConfigFileText).
std::string UpdatedConfigText(std::string_view old_text, const Options& options);

// Why `options` cannot be written to the config file so that it reads back the same (a line
// break or control byte in a value, say); "" when it can.
std::string ConfigProblem(const Options& options);

// --save-config: writes the settings in `options` (those in effect; `args`, the command line,
// says which options it gave) to the config file at `path`, through its symlink to the target,
// by a temporary of its own renamed over it. True with `report` set to the line to print (where
// the settings went, a file written anew, the options given that the file does not hold);
// false with `error` set.
bool SaveConfigFile(const std::string& path, const std::vector<std::string>& args,
                    const Options& options, std::string& report, std::string& error);

}  // namespace sf::app
