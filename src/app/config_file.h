// The config file: the window's settings kept between runs, $XDG_CONFIG_HOME/starfold/
// starfold.conf (or ~/.config/starfold/starfold.conf), a text of `key = value` lines with
// whole-line # comments. The keys are the window options' names without the dashes: sound
// (typed into the setup screen as --sound does), scale, fullscreen (yes or no), vsync, volume and
// screenshots. The command line overrides the file; headless runs never read it, so their
// outputs stay the same on every machine. Nothing is written there unless --save-config asks.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace sf::app {

// Where the config file is; "" when neither XDG_CONFIG_HOME nor HOME says.
std::string ConfigFilePath();

// Parses `args` as ParseCommandLine does; for a window run, the settings of the config file at
// `config_path` come first (a missing file has none), so the command line wins. A bad line of
// the file is a UsageError whose message names the file and the line.
CommandLine ParseWithConfigFile(const std::vector<std::string>& args,
                                const std::string& config_path);

// The config file's text for the window settings in `options`.
std::string ConfigFileText(const Options& options);

// Writes `text` to `path`, making its folder; false with `error` set when it cannot.
bool WriteConfigFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace sf::app
