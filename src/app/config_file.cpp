// The config file. See config_file.h.
#include "app/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "driver/setup.h"

namespace sf::app {

namespace {

// The file's keys, each the option it stands for without the dashes.
constexpr const char* kKeys[] = {"sound", "scale", "fullscreen", "vsync", "volume", "screenshots"};

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::string keyList() {
  std::string list;
  for (const char* k : kKeys) list += std::string(list.empty() ? "" : ", ") + k;
  return list;
}

// One line's setting as command-line arguments; "" when all is well, else the message.
std::string lineArguments(std::string_view key, std::string_view value,
                          std::vector<std::string>& args) {
  bool known = false;
  for (const char* k : kKeys) known = known || key == k;
  if (!known) return "unknown setting '" + std::string(key) + "' (" + keyList() + ")";
  const std::string option = "--" + std::string(key);
  if (key == "fullscreen") {
    if (value == "yes" || value == "on" || value == "true") {
      args.push_back(option);
    } else if (value != "no" && value != "off" && value != "false") {
      return "fullscreen: '" + std::string(value) + "' is neither yes nor no";
    }
    return {};
  }
  // The option's own parser judges the value, alone.
  const CommandLine alone = ParseCommandLine({option, std::string(value)});
  if (alone.command == Command::UsageError) {
    std::string message = alone.error;
    if (message.rfind(option, 0) == 0) message.erase(0, 2);  // "--scale: ..." -> "scale: ..."
    return message;
  }
  args.push_back(option);
  args.emplace_back(value);
  return {};
}

// Reads the file into arguments; a missing file has none. Returns "" or the message.
std::string readConfig(const std::string& path, std::vector<std::string>& args) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read: " + std::strerror(errno);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const size_t eq = text.find('=');
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (eq == std::string_view::npos)
      return where + "'" + std::string(text) + "' is not a 'key = value' line";
    const std::string_view key = trimmed(text.substr(0, eq));
    const std::string_view value = trimmed(text.substr(eq + 1));
    if (std::string error = lineArguments(key, value, args); !error.empty()) return where + error;
  }
  if (in.bad()) return path + ": cannot be read: " + std::strerror(errno);
  return {};
}

std::string soundText(const std::array<int16_t, kSetupColumns>& rows) {
  std::string text = kSetupChoices[0].rows[static_cast<size_t>(rows[0])].option;
  for (int c = 1; c < kSetupColumns; ++c)
    if (rows[c] != 0)
      text += std::string(",") + kSetupChoices[c].key + "=" +
              kSetupChoices[c].rows[static_cast<size_t>(rows[c])].option;
  return text;
}

}  // namespace

std::string ConfigFilePath() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG's base-directory rules ignore a relative path there.
  if (xdg != nullptr && xdg[0] == '/')
    return (fs::path(xdg) / "starfold" / "starfold.conf").string();
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return (fs::path(home) / ".config" / "starfold" / "starfold.conf").string();
  return {};
}

CommandLine ParseWithConfigFile(const std::vector<std::string>& args,
                                const std::string& config_path) {
  CommandLine cl = ParseCommandLine(args);
  if (cl.command != Command::Run || cl.options.headless || config_path.empty()) return cl;
  std::vector<std::string> all;
  if (std::string error = readConfig(config_path, all); !error.empty()) {
    cl.command = Command::UsageError;
    cl.error = error;
    return cl;
  }
  if (all.empty()) return cl;
  all.insert(all.end(), args.begin(), args.end());
  return ParseCommandLine(all);
}

std::string ConfigFileText(const Options& o) {
  const sdl::RealTimeOptions& w = o.window;
  std::string text =
      "# starfold's settings for the window, written by --save-config.\n"
      "# key = value; the command line overrides them.\n";
  if (o.sound) text += "sound = " + soundText(*o.sound) + "\n";
  if (w.scale > 0) text += "scale = " + std::to_string(w.scale) + "\n";
  text += std::string("fullscreen = ") + (w.fullscreen ? "yes" : "no") + "\n";
  text += std::string("vsync = ") + (w.vsync ? "on" : "off") + "\n";
  text += "volume = " + std::to_string(w.volume) + "\n";
  if (!w.screenshot_dir.empty()) text += "screenshots = " + w.screenshot_dir + "\n";
  return text;
}

bool WriteConfigFile(const std::string& path, const std::string& text, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create folder " + folder.string() + ": " + ec.message();
    return false;
  }
  // Written beside the file and renamed over it, so a failed write leaves the old settings.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      error = "cannot write " + part + ": " + std::strerror(errno);
      fs::remove(part, ec);
      return false;
    }
  }
  fs::rename(part, path, ec);
  if (ec) {
    error = "cannot write " + path + ": " + ec.message();
    fs::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace sf::app
