// The config file. See config_file.h.
#include "app/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "archive/archive_writer.h"
#include "driver/setup.h"

namespace sf::app {

namespace {

// The file's keys, each the option it stands for without the dashes.
constexpr std::array<const char*, 6> kKeys = {"sound", "scale",  "fullscreen",
                                              "vsync", "volume", "screenshots"};
constexpr size_t kScreenshots = 5;  // kKeys' index of screenshots

// The spellings of a yes/no setting, each with its meaning.
constexpr struct {
  const char* word;
  bool yes;
} kYesNo[] = {{"yes", true},  {"no", false},  {"on", true},
              {"off", false}, {"true", true}, {"false", false}};

// How much outside text one quote in a message shows, and how long a message may grow.
constexpr size_t kQuoteBytes = 40;
constexpr size_t kMessageBytes = 300;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A byte that a line of the file may not hold: controls but the tab, and DEL.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
size_t utf8Length(std::string_view s) {
  const auto b = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  const unsigned c = b(0);
  if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// `s` fit for a terminal line: control bytes (C0, DEL and C1), a backslash and bytes that are
// not UTF-8 written as escapes; at most `limit` bytes of `s` shown, then "...".
std::string escaped(std::string_view s, size_t limit = std::string_view::npos) {
  std::string out;
  size_t i = 0;
  while (i < s.size() && i < limit) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : utf8Length(s.substr(i));
    const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0 || c1 || isControl(c)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
      n = 1;
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  if (i < s.size()) out += "...";
  return out;
}

std::string inQuotes(std::string_view s) {
  std::string q(1, '\'');  // appended to, not prefixed: gcc 12 warns about "'" + string
  q += escaped(s, kQuoteBytes);
  q += '\'';
  return q;
}

// A message of the option parser about outside text, made fit for one short line: escaped,
// and when it is long, each quote in it shortened.
std::string fitMessage(std::string_view message) {
  std::string out = escaped(message);
  if (out.size() <= kMessageBytes / 2) return out;
  out.clear();
  bool inside = false;
  for (size_t from = 0; from <= message.size(); inside = !inside) {
    const size_t q = std::min(message.find('\'', from), message.size());
    out += escaped(message.substr(from, q - from), inside ? kQuoteBytes : kMessageBytes);
    if (q < message.size()) out += '\'';
    from = q + 1;
  }
  if (out.size() > kMessageBytes) out = out.substr(0, kMessageBytes) + "...";
  return out;
}

std::string keyList() {
  std::string list;
  for (const char* k : kKeys) list += std::string(list.empty() ? "" : ", ") + k;
  return list;
}

int keyIndex(std::string_view key) {
  for (size_t k = 0; k < kKeys.size(); ++k)
    if (key == kKeys[k]) return static_cast<int>(k);
  return -1;
}

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// One setting line: its key, its value (unquoted) and where the value is written in the line.
struct SettingLine {
  std::string_view key;
  std::string value;
  bool quoted = false;
  size_t value_begin = 0, value_end = 0;  // the value as written, quotes included
};

// Reads one line (without its line break). "" when all is well, `setting` saying whether the
// line holds one; else the message.
std::string parseLine(std::string_view line, bool& setting, SettingLine& out) {
  setting = false;
  for (const char c : line)
    if (isControl(static_cast<unsigned char>(c)))
      return "a control byte (" + escaped(std::string_view(&c, 1)) + ") in the line";
  const std::string_view text = trimmed(line);
  if (text.empty() || text[0] == '#') return {};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return inQuotes(text) + " is not a 'key = value' line";
  out.key = trimmed(line.substr(0, eq));
  size_t i = eq + 1;
  while (i < line.size() && isBlank(line[i])) ++i;
  out.value_begin = i;
  out.value.clear();
  out.quoted = i < line.size() && line[i] == '"';
  if (out.quoted) {
    for (++i;; ++i) {
      if (i >= line.size()) return "a quoted value without its closing quote";
      if (line[i] == '"') break;
      if (line[i] == '\\') {
        if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\'))
          return "a quoted value knows only \\\" and \\\\ as escapes";
        ++i;
      }
      out.value += line[i];
    }
    out.value_end = ++i;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i < line.size() && line[i] != '#') return "text after the quoted value";
  } else {
    size_t end = i;
    while (end < line.size() && !(line[end] == '#' && (end == i || isBlank(line[end - 1])))) ++end;
    while (end > i && isBlank(line[end - 1])) --end;
    out.value_end = end;
    out.value = line.substr(i, end - i);
  }
  setting = true;
  return {};
}

std::optional<bool> yesNo(std::string_view v) {
  for (const auto& s : kYesNo)
    if (v == s.word) return s.yes;
  return std::nullopt;
}

// One line's setting as command-line arguments; "" when all is well, else the message.
std::string lineArguments(const SettingLine& line, std::vector<std::string>& args) {
  const int k = keyIndex(line.key);
  if (k < 0) return "unknown setting " + inQuotes(line.key) + " (" + keyList() + ")";
  const std::string key = kKeys[static_cast<size_t>(k)];
  std::string value = line.value;
  if (key == "fullscreen" || key == "vsync") {
    const std::optional<bool> yes = yesNo(value);
    if (!yes) {
      std::string words;
      for (const auto& s : kYesNo) words += std::string(words.empty() ? "" : ", ") + s.word;
      return key + ": " + inQuotes(value) + " is none of " + words;
    }
    if (key == "vsync") {
      args.push_back(*yes ? "--vsync=on" : "--vsync=off");
    } else if (*yes) {
      args.emplace_back("--fullscreen");
    }
    return {};
  }
  if (key == "screenshots" && !line.quoted && (value == "~" || value.rfind("~/", 0) == 0)) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "screenshots: ~ needs HOME to be set";
    value = home + value.substr(1);
  }
  // The option's own parser judges the value, alone; the "=" form takes any value, even one
  // that begins with "--".
  std::string arg = "--" + key + "=" + value;
  const CommandLine alone = ParseCommandLine({arg});
  if (alone.command == Command::UsageError) {
    std::string_view message = alone.error;
    if (message.rfind("--" + key, 0) == 0) message.remove_prefix(2);  // "--scale: " -> "scale: "
    return fitMessage(message);
  }
  args.push_back(std::move(arg));
  return {};
}

const std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Reads the text into arguments. Returns "" or the message, which starts "NAME:N: " (or
// "line N: " for no name).
std::string parseText(std::string_view text, const std::string& name,
                      std::vector<std::string>& args) {
  const std::string file = escaped(name);
  if (text.size() > kConfigMaxBytes)
    return file + ": larger than " + std::to_string(kConfigMaxBytes / 1024) +
           " KiB, so not a config file";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  for (int number = 1; !text.empty(); ++number) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = (name.empty() ? "line " : file + ":") + std::to_string(number) + ": ";
    if (line.size() > kConfigMaxLine)
      return where + "a line longer than " + std::to_string(kConfigMaxLine) + " bytes";
    bool setting = false;
    SettingLine s;
    if (std::string error = parseLine(line, setting, s); !error.empty()) return where + error;
    if (!setting) continue;
    if (std::string error = lineArguments(s, args); !error.empty()) return where + error;
  }
  return {};
}

enum class FileRead { Missing, Read, Refused };

// Reads the file at `path`, at most one byte more than a config file may hold. Only a file
// that is not there is missing; one that cannot be reached (no permission for its folder, a
// symlink loop) is refused, as is anything but a regular file, which is never opened in a way
// that could block (a FIFO without a writer would wait for ever).
FileRead readBounded(const std::string& path, std::string& text, std::string& error) {
  const std::string file = escaped(path);
  const auto refuse = [&](const std::string& why) {
    error = file + ": " + why;
    return FileRead::Refused;
  };
  const auto kind = [](mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a regular file";
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return "a pipe, not a regular file";
    return "a device, not a regular file";
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileRead::Missing;
    return refuse(std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return refuse(kind(st.st_mode));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::Missing;
    return refuse(std::string("cannot be read: ") + std::strerror(errno));
  }
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = kind(st.st_mode);  // replaced between the two looks
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    text.assign(kConfigMaxBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  if (!why.empty()) return refuse(why);
  return FileRead::Read;
}

std::string soundText(const std::array<int16_t, kSetupColumns>& rows) {
  std::string text = kSetupChoices[0].rows[static_cast<size_t>(rows[0])].option;
  for (int c = 1; c < kSetupColumns; ++c)
    if (rows[c] != 0)
      text += std::string(",") + kSetupChoices[c].key + "=" +
              kSetupChoices[c].rows[static_cast<size_t>(rows[c])].option;
  return text;
}

// A value as the file writes it: quoted when it would otherwise read back differently (blanks
// at its ends, a # that would begin a comment, a leading quote or ~).
std::string valueText(std::string_view v) {
  bool quote = v.empty() || isBlank(v.front()) || isBlank(v.back()) || v.front() == '"' ||
               v.front() == '~' || v.front() == '#';
  for (size_t i = 1; i < v.size(); ++i) quote = quote || (v[i] == '#' && isBlank(v[i - 1]));
  if (!quote) return std::string(v);
  std::string q = "\"";
  for (const char c : v) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// The value each key is written with for `o`, in kKeys' order; "" for a setting left out.
std::array<std::string, kKeys.size()> settingsOf(const Options& o) {
  const sdl::RealTimeOptions& w = o.window;
  return {o.sound ? soundText(*o.sound) : "",
          w.scale > 0 ? std::to_string(w.scale) : "",
          w.fullscreen ? "yes" : "no",
          w.vsync ? "on" : "off",
          std::to_string(w.volume),
          w.screenshot_dir.empty() ? "" : valueText(w.screenshot_dir)};
}

std::string settingLine(size_t k, const std::string& value) {
  return std::string(kKeys[k]) + " = " + value + "\n";
}

// The settings a text gives (as written for it), when it parses without fault.
std::optional<std::array<std::string, kKeys.size()>> textSettings(std::string_view text) {
  const CommandLine back = ParseWithConfigText({}, text, "");
  if (back.command != Command::Run) return std::nullopt;
  return settingsOf(back.options);
}

// The options on the command line that the config file does not hold, as "--stage, --loop".
std::string unsavedOptions(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  for (const std::string& arg : args) {
    if (arg.rfind("--", 0) != 0) continue;  // a value: those that begin with -- take the = form
    const std::string name = arg.substr(0, arg.find('='));
    // --windowed is the fullscreen setting's "no".
    if (name == "--save-config" || name == "--windowed" ||
        keyIndex(std::string_view(name).substr(2)) >= 0)
      continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Where a write to `path` lands: the end of its chain of symlinks (which may not exist yet).
bool linkTarget(const std::string& path, std::filesystem::path& target, std::string& error) {
  namespace fs = std::filesystem;
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) {
      error = "cannot write " + escaped(path) + ": " + ec.message();
      return false;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  error = "cannot write " + escaped(path) + ": " + std::strerror(ELOOP);
  return false;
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

CommandLine ParseWithConfigText(const std::vector<std::string>& args, std::string_view text,
                                const std::string& name) {
  CommandLine cl = ParseCommandLine(args);
  if (cl.command != Command::Run || cl.options.headless) return cl;
  std::vector<std::string> all;
  if (std::string error = parseText(text, name, all); !error.empty()) {
    if (cl.options.save_config) return cl;  // saving writes the file anew
    cl.command = Command::UsageError;
    cl.error = error;
    return cl;
  }
  if (all.empty()) return cl;
  all.insert(all.end(), args.begin(), args.end());
  return ParseCommandLine(all);
}

CommandLine ParseWithConfigFile(const std::vector<std::string>& args,
                                const std::string& config_path) {
  CommandLine cl = ParseCommandLine(args);
  if (cl.command != Command::Run || cl.options.headless || config_path.empty()) return cl;
  std::string text;
  switch (readBounded(config_path, text, cl.error)) {
    case FileRead::Missing:
      return cl;
    case FileRead::Refused:
      cl.command = Command::UsageError;
      return cl;
    case FileRead::Read:
      break;
  }
  return ParseWithConfigText(args, text, config_path);
}

std::string ConfigFileText(const Options& o) {
  std::string text =
      "# starfold's settings for the window, written by --save-config.\n"
      "# key = value; the command line overrides them.\n";
  const auto settings = settingsOf(o);
  for (size_t k = 0; k < settings.size(); ++k)
    if (!settings[k].empty()) text += settingLine(k, settings[k]);
  return text;
}

std::string UpdatedConfigText(std::string_view old_text, const Options& o) {
  const auto want = settingsOf(o);
  std::string_view body = old_text;
  const bool mark = body.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (mark) body.remove_prefix(kByteOrderMark.size());

  std::vector<std::string> lines;  // each without its line break
  for (size_t from = 0; from < body.size();) {
    const size_t nl = std::min(body.find('\n', from), body.size());
    lines.emplace_back(body.substr(from, nl - from));
    from = nl + 1;
  }
  // The last line of each key: the one in effect.
  std::array<std::optional<size_t>, kKeys.size()> last;
  std::array<SettingLine, kKeys.size()> parsed;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool setting = false;
    SettingLine s;
    if (!parseLine(line, setting, s).empty()) return {};
    const int k = setting ? keyIndex(s.key) : -1;
    if (k < 0) continue;
    last[static_cast<size_t>(k)] = i;
    parsed[static_cast<size_t>(k)] = s;
  }
  std::string appended;
  for (size_t k = 0; k < kKeys.size(); ++k) {
    if (!last[k]) {
      if (!want[k].empty()) appended += settingLine(k, want[k]);
      continue;
    }
    // A line that already gives the value stays as the user wrote it.
    std::vector<std::string> args;
    if (!lineArguments(parsed[k], args).empty()) return {};
    if (settingsOf(ParseCommandLine(args).options)[k] == want[k]) continue;
    // A sound line whose choice was taken back (--sound ask) says so in its place.
    const std::string value =
        want[k].empty() && std::string_view(kKeys[k]) == "sound" ? "ask" : want[k];
    if (value.empty()) return {};
    std::string& line = lines[*last[k]];
    line = line.substr(0, parsed[k].value_begin) + value + line.substr(parsed[k].value_end);
  }
  std::string text(mark ? kByteOrderMark : "");
  for (const std::string& line : lines) text += line + "\n";
  text += appended;
  if (textSettings(text) != want) return {};
  return text;
}

std::string ConfigProblem(const Options& o) {
  const std::string& shots = o.window.screenshot_dir;
  for (const char c : shots)
    if (isControl(static_cast<unsigned char>(c)))
      return "--screenshots: a value with a line break or control byte (" +
             escaped(std::string_view(&c, 1)) + ") cannot be saved in the config file";
  const auto want = settingsOf(o);
  if (want[kScreenshots].size() + 32 > kConfigMaxLine)
    return "--screenshots: the value is too long for the config file";
  if (textSettings(ConfigFileText(o)) != want)
    return "--save-config: the settings would not read back the same from the config file";
  return {};
}

bool SaveConfigFile(const std::string& path, const std::vector<std::string>& args,
                    const Options& options, std::string& report, std::string& error) {
  namespace fs = std::filesystem;
  error = ConfigProblem(options);
  if (!error.empty()) return false;
  fs::path target;
  if (!linkTarget(path, target, error)) return false;
  std::string old, text, anew;
  switch (readBounded(target.string(), old, error)) {
    case FileRead::Refused:
      return false;
    case FileRead::Missing:
      break;
    case FileRead::Read: {
      std::vector<std::string> ignored;
      anew = parseText(old, "", ignored);
      if (anew.empty()) text = UpdatedConfigText(old, options);
      break;
    }
  }
  if (text.empty()) text = ConfigFileText(options);
  std::error_code ec;
  const fs::path folder = target.parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create folder " + escaped(folder.string()) + ": " + ec.message();
    return false;
  }
  // The new file is made with the default permissions; a file the user had made private
  // stays so.
  struct stat old_st {};
  const bool had_file = ::stat(target.c_str(), &old_st) == 0;
  try {
    writefileatomic(target.string(), std::vector<uint8_t>(text.begin(), text.end()));
  } catch (const std::runtime_error& e) {
    error = escaped(e.what());
    return false;
  }
  if (had_file) ::chmod(target.c_str(), old_st.st_mode & 07777);
  report = "settings saved to " + escaped(path);
  if (!anew.empty()) report += " (written anew; its old text had an error: " + anew + ")";
  if (const std::string unsaved = unsavedOptions(args); !unsaved.empty())
    report += "; not saved, the config file does not hold them: " + unsaved;
  return true;
}

}  // namespace sf::app
