// The option table, the parser and the help text.
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/output/capture_names.h"
#include "hosts/shared/key_script.h"
#include "machine/exit_codes.h"
#include "machine/runtime_error.h"

namespace sf::app {

namespace {

// STARFOLD_VERSION is joined to the name by literal concatenation, so the macro has to expand to a
// string literal; a bare number would not compile.
constexpr const char* kVersion = "starfold " STARFOLD_VERSION;

// Where an option may be used.
enum class Scope {
  Any,       // every run
  Headless,  // needs --headless
  Window,    // real-time runs only
};

// One option of the command line.
struct OptionDef {
  const char* name;  // "--frames"
  // More than help text: nullptr here is how the parser knows the option takes no value, and a '|'
  // in it ("on|off") makes OptionDocs split it into the list of accepted words.
  const char* arg;   // the value's name in the help ("DIR"); nullptr for a switch
  // Judged only after the whole command line is parsed, so --headless may stand after the options
  // that need it.
  Scope scope;
  std::string help;  // help lines; '\n' starts a continuation line, and a line longer than
                     // the help column is wrapped at spaces
  // Takes the value (empty for a switch); returns an error message, empty when all is well.
  std::string (*apply)(CommandLine& cl, std::string_view value);
};

// Reads a plain decimal number within lo..hi, both ends included. Empty text, signs, blanks,
// trailing letters and numbers too big for int64_t all give nullopt; leading zeros are accepted,
// so "007" is 7.
std::optional<int64_t> parseWhole(std::string_view s, int64_t lo, int64_t hi) {
  int64_t v = 0;
  // The digit test comes first because from_chars accepts a minus sign by itself; with it, "-5" is
  // refused even where a range would allow it.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// A value from the command line as a message names it: in single quotes, with control bytes
// escaped so that the message stays one line and cannot steer the terminal.
std::string quoted(std::string_view s) {
  std::string q(1, '\'');
  q += printable(s);
  q += '\'';
  return q;
}

// The names are joined by single spaces, and HelpText splits the list at those spaces again to
// wrap it, so a stage name must not contain one.
std::string stageList() {
  std::string list;
  for (const std::string& name : StageNames()) list += (list.empty() ? "" : " ") + name;
  return list;
}

// The --sound value that leaves the choice to the setup screen.
constexpr std::string_view kAskForSound = "ask";

// The --sound value: DEVICE[,port=P][,irq=N][,dma=N], each a row of its setup column, named
// as the setup screen's table names them.
std::optional<int16_t> rowOf(std::span<const SetupChoice> rows, std::string_view v) {
  // The index of the matching row is the result, so the order of the setup table is part of the
  // meaning of a stored sound choice. The match is exact, case included.
  for (size_t i = 0; i < rows.size(); ++i)
    if (v == rows[i].option) return static_cast<int16_t>(i);
  return std::nullopt;
}

// The names of a column's rows, from row `from` on.
std::string listOf(std::span<const SetupChoice> rows, size_t from = 0) {
  std::string list;
  for (size_t i = from; i < rows.size(); ++i)
    list += std::string(list.empty() ? "" : " ") + rows[i].option;
  return list;
}

// Splits the value at commas: the first item must be a device, the others key=value settings in
// any order. Returns an error message or an empty string. On an error `rows` may be half filled,
// so the caller must not use it then.
std::string parseSound(std::string_view v, std::array<int16_t, 4>& rows) {
  std::vector<std::string_view> items;
  for (size_t from = 0;;) {
    const size_t comma = v.find(',', from);
    // For "a,b" the first turn takes one character from 0, the second everything from 2 on. A
    // trailing comma leaves an empty last item, which the loop over the settings refuses.
    items.push_back(v.substr(from, comma == std::string_view::npos ? v.npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  // Row 0 of the later columns is "auto", so a setting that is left out stays the driver's choice.
  rows = {0, 0, 0, 0};
  const std::span<const SetupChoice> devices = kSetupChoices[0].rows;
  const std::optional<int16_t> d = rowOf(devices, items[0]);
  if (!d) return "--sound: unknown device " + quoted(items[0]) + " (" + listOf(devices) + ")";
  rows[0] = *d;
  for (size_t i = 1; i < items.size(); ++i) {
    const std::string_view item = items[i];
    // Tested before the no-sound case, so a stray comma is reported as an empty setting whatever
    // the device.
    if (item.empty()) return "--sound: empty setting in " + quoted(v);
    if (*d == kNoSoundRow)
      return std::string("--sound: ") + kDeviceChoices[kNoSoundRow].option +
             " takes no port, irq or dma";
    // Without an '=' the key is the whole item and the value is empty, so a bare "port" is still
    // recognised as a key and the complaint is about its value.
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    // Starts at 1 because column 0 is the device, which has no key. The bound is tested before the
    // table is read, so an unknown key ends the loop at kSetupColumns.
    int column = 1;
    while (column < kSetupColumns && key != kSetupChoices[column].key) ++column;
    if (column == kSetupColumns)
      return "--sound: unknown setting " + quoted(item) + " (port=, irq=, dma=)";
    const SetupColumnChoices& c = kSetupChoices[column];
    const std::optional<int16_t> row = rowOf(c.rows, value);
    if (!row)
      return std::string("--sound: ") + c.key + " " + quoted(value) + " is not one of " +
             listOf(c.rows);
    // A key given twice overwrites its row, so the last one counts.
    rows[column] = *row;
  }
  return {};
}

// The help of --sound, from the setup screen's table (row 0 of the later columns is "auto").
std::string soundHelp() {
  // Built from the setup tables so that the help lists just what parseSound accepts. The text has
  // no line breaks of its own, so appendOptions wraps it; the lists from row 1 leave out "auto",
  // which the sentence mentions once for all.
  return "choose the sound on the setup screen by typing its keys there: "
         "DEVICE[,port=P][,irq=N][,dma=N] with DEVICE one of " +
         listOf(kDeviceChoices) + ", P one of " + listOf(kPortChoices, 1) + ", N an IRQ (" +
         listOf(kIrqChoices, 1) + ") or DMA channel (" + listOf(kDmaChoices, 1) +
         "); auto or left out: the driver's choice. Without it, or with --sound " +
         std::string(kAskForSound) +
         " (over the config file's sound), a person chooses, and "
         "headless runs choose " +
         kDeviceChoices[kNoSoundRow].option;
}

// Shared by the options that take a path. Only emptiness is tested here, as with "--data=";
// whether the path exists or can be written is not looked at. A refused value leaves the field as
// it was.
std::string setPath(std::string& field, const char* option, std::string_view value) {
  if (value.empty()) return std::string(option) + " needs a non-empty path";
  field = value;
  return {};
}

// The table. Order here is order in the help text, within each scope.
const OptionDef kOptions[] = {
    {"--stage", "NAME", Scope::Any,
     "run one stage alone, from the state the show hands it,\nthen end as the show does",
     [](CommandLine& cl, std::string_view v) -> std::string {
       const auto& names = StageNames();
       if (std::find(names.begin(), names.end(), v) == names.end())
         return "--stage: unknown stage " + quoted(v) + " (stages: " + stageList() + ")";
       cl.options.stage = v;
       return {};
     }},
    {"--data", "FILE", Scope::Any,
     "read the show's data from FILE instead of looking for\n"
     "starfold.dat in the current directory, beside the\n"
     "program, in ../share/starfold/ from the program's real\n"
     "location and in $XDG_DATA_DIRS/starfold/, in that order",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.data_path, "--data", v);
     }},
    {"--sound", "DEVICE", Scope::Any, soundHelp(),
     [](CommandLine& cl, std::string_view v) -> std::string {
       // "ask" takes back a choice made before it (the config file's): a person chooses.
       if (v == kAskForSound) {
         cl.options.sound.reset();
         return {};
       }
       // Parsed into a local first, so a bad value leaves options.sound untouched instead of half
       // changed.
       std::array<int16_t, 4> rows{};
       std::string error = parseSound(v, rows);
       if (error.empty()) cl.options.sound = rows;
       return error;
     }},
    {"--help", nullptr, Scope::Any, "print this help and exit (also -h)",
     [](CommandLine& cl, std::string_view) -> std::string {
       // ParseCommandLine returns as soon as the command is not Run, so arguments after --help go
       // unread and the checks between options are skipped. A fault before it still wins.
       cl.command = Command::Help;
       return {};
     }},
    {"--version", nullptr, Scope::Any, "print the version and exit",
     [](CommandLine& cl, std::string_view) -> std::string {
       cl.command = Command::Version;
       return {};
     }},

    {"--headless", nullptr, Scope::Any,
     "run in virtual time without a window or audio device, as\n"
     "fast as the computer allows; the same options give the\n"
     "same outputs on every run",
     [](CommandLine& cl, std::string_view) -> std::string {
       cl.options.headless = true;
       return {};
     }},
    {"--frames", "DIR", Scope::Headless,
     "write each displayed frame as DIR/frame_NNNNNN.png\n"
     "(320x200, 8-bit palette: the DAC as the palette, the\n"
     "page as indices; DIR is created)",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.outputs.frames_dir, "--frames", v);
     }},
    {"--frames-rgb", nullptr, Scope::Headless,
     "write the --frames PNGs as 24-bit RGB instead (the same\npicture, larger files)",
     [](CommandLine& cl, std::string_view) -> std::string {
       // Only sets the flag; that --frames is given too is checked after the last argument, so the
       // two may come in either order.
       cl.options.outputs.frames_rgb = true;
       return {};
     }},
    {"--dump", "FILE", Scope::Headless,
     "write each displayed frame to FILE as a raw record:\n"
     "\"SF13\", u32 frame, u64 microseconds, 768 bytes DAC,\n"
     "64000 bytes video memory (little-endian)",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.outputs.dump_path, "--dump", v);
     }},
    {"--wav", "FILE", Scope::Headless,
     "write the sound to FILE as WAV, in the emulated device's\n"
     "own rate, channels and bits (empty without sound)",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.outputs.wav_path, "--wav", v);
     }},
    {"--capture", "FILE", Scope::Headless,
     "record the displayed frames (and the sound, when a sound\n"
     "device is chosen) into the video FILE through ffmpeg,\n"
     "which must be installed: 1280x960 at the display's\n"
     "70.086 Hz; H.264 and AAC for .mp4 .m4v .mov .mkv, the\n"
     "format's defaults otherwise",
     [](CommandLine& cl, std::string_view v) {
       // ffmpeg takes the format from the name: one it cannot tell fails only after the run.
       if (!v.empty() && !output::HasCaptureExtension(std::string(v))) {
         std::string list;
         for (const std::string& e : output::CaptureExtensions()) list += " " + e;
         return "--capture: " + quoted(v) + " needs one of the extensions" + list;
       }
       // An empty value skips the extension test above, so it gets the same message about a
       // non-empty path as the other options.
       return setPath(cl.options.outputs.capture_path, "--capture", v);
     }},
    {"--capture-size", "WxH", Scope::Headless,
     "the capture's size (default 1280x960), even numbers from\n"
     "320x200 to 7680x4320: 4:3 sizes of whole pixel blocks\n"
     "(1600x1200, 2880x2160) are sharp blocks, others are\n"
     "scaled as the window scales; other shapes get black bars",
     [](CommandLine& cl, std::string_view v) -> std::string {
       // "1280x960" splits into "1280" and "960"; only a small x separates them. The npos case
       // below needs its own branch: x + 1 would wrap to 0 and read the whole text again, so
       // "1000" would pass as 1000x1000.
       const size_t x = v.find('x');
       const std::optional<int64_t> w = parseWhole(v.substr(0, x), 320, 7680);
       const std::optional<int64_t> h =
           x == std::string_view::npos ? std::nullopt : parseWhole(v.substr(x + 1), 200, 4320);
       // Width and height are stored only when both are good, so a refused size does not leave one
       // half of it behind.
       if (!w || !h || *w % 2 != 0 || *h % 2 != 0)
         return "--capture-size: " + quoted(v) +
                " is not WIDTHxHEIGHT in even numbers from 320x200 to 7680x4320";
       cl.options.outputs.capture.width = static_cast<int>(*w);
       cl.options.outputs.capture.height = static_cast<int>(*h);
       return {};
     }},
    {"--capture-rate", "show|60", Scope::Headless,
     "frames per second: show (the display's 70.086,\n"
     "the default) or 60, each frame then the refresh on\n"
     "screen at its time",
     [](CommandLine& cl, std::string_view v) -> std::string {
       if (v == "show") {
         cl.options.outputs.capture.sixty = false;
       } else if (v == "60") {
         cl.options.outputs.capture.sixty = true;
       } else {
         return "--capture-rate: " + quoted(v) + " is neither show nor 60";
       }
       return {};
     }},
    {"--capture-preset", "NAME", Scope::Headless,
     "the H.264 encoder's preset, from ultrafast to placebo\n"
     "(default veryfast: slower presets make smaller files)",
     [](CommandLine& cl, std::string_view v) -> std::string {
       for (const char* p : headless::kCapturePresets) {
         if (v != p) continue;
         cl.options.outputs.capture.preset = p;
         return {};
       }
       std::string list;
       for (const char* p : headless::kCapturePresets)
         list += std::string(list.empty() ? "" : " ") + p;
       return "--capture-preset: " + quoted(v) + " is not one of " + list;
     }},
    {"--trace", "FILE", Scope::Any,
     "write the run's events to FILE, one per line:\n\"<frame> <microseconds> <event>\"",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.outputs.trace_path, "--trace", v);
     }},
    {"--keys", "SPEC", Scope::Any, "press keys at given times (see Keys below)",
     [](CommandLine& cl, std::string_view v) -> std::string {
       std::string error;
       // The script parser explains what is wrong; only the option's name is put in front of its
       // message.
       if (!hosts::ParseKeyScript(v, cl.options.limits.keys, error)) return "--keys: " + error;
       return {};
     }},
    {"--max-frames", "N", Scope::Any, "stop after N displayed frames",
     [](CommandLine& cl, std::string_view v) -> std::string {
       // Assigned before it is tested: a refused value clears the limit, which does no harm to a
       // run because the error returned next ends the parsing. 0 is refused, and the upper end is
       // the largest unsigned 32-bit number.
       cl.options.limits.max_frames = parseWhole(v, 1, 4294967295LL);
       if (!cl.options.limits.max_frames)
         return "--max-frames: " + quoted(v) + " is not a whole number from 1 to 4294967295";
       return {};
     }},
    {"--until", "SECONDS", Scope::Any,
     "stop when the show's clock reaches SECONDS (e.g.\n12.5); later frames are not written",
     [](CommandLine& cl, std::string_view v) -> std::string {
       cl.options.limits.until_ns = hosts::ParseSeconds(v);
       if (!cl.options.limits.until_ns)
         return "--until: " + quoted(v) + " is not a number of seconds such as 12.5";
       return {};
     }},

    {"--fullscreen", nullptr, Scope::Window, "start in fullscreen (Alt+Enter toggles)",
     [](CommandLine& cl, std::string_view) -> std::string {
       cl.options.window.fullscreen = true;
       return {};
     }},
    {"--windowed", nullptr, Scope::Window, "start in a window (over the config file's fullscreen)",
     [](CommandLine& cl, std::string_view) -> std::string {
       // --fullscreen and --windowed write the same field, so whichever comes later wins; neither
       // is refused for the other's presence.
       cl.options.window.fullscreen = false;
       return {};
     }},
    {"--scale", "N", Scope::Window,
     "window of 320N x 240N pixels, N from 1 to 16 (default:\nthe largest that fits the desktop)",
     [](CommandLine& cl, std::string_view v) -> std::string {
       const std::optional<int64_t> n = parseWhole(v, 1, 16);
       if (!n) return "--scale: " + quoted(v) + " is not a whole number from 1 to 16";
       cl.options.window.scale = static_cast<int>(*n);
       return {};
     }},
    {"--vsync", "on|off", Scope::Window, "present in step with the monitor's refresh (default on)",
     [](CommandLine& cl, std::string_view v) -> std::string {
       if (v == "on") {
         cl.options.window.vsync = true;
       } else if (v == "off") {
         cl.options.window.vsync = false;
       } else {
         return "--vsync: " + quoted(v) + " is neither on nor off";
       }
       return {};
     }},
    {"--volume", "N", Scope::Window, "the music's volume, N from 0 to 100 (default 100)",
     [](CommandLine& cl, std::string_view v) -> std::string {
       const std::optional<int64_t> n = parseWhole(v, 0, 100);
       if (!n) return "--volume: " + quoted(v) + " is not a whole number from 0 to 100";
       cl.options.window.volume = static_cast<int>(*n);
       return {};
     }},
    {"--screenshots", "DIR", Scope::Window,
     "the folder screenshots go to (default: the current one)",
     [](CommandLine& cl, std::string_view v) {
       return setPath(cl.options.window.screenshot_dir, "--screenshots", v);
     }},

    {"--loop", "SECONDS", Scope::Any,
     "start the show again after SECONDS of the end scroller (default: never), for a screen "
     "left running",
     [](CommandLine& cl, std::string_view v) -> std::string {
       // Kept in a local because a parsed value can still be refused: a time of 0 is a valid
       // number of seconds but not a valid pause before the restart.
       const std::optional<int64_t> ns = hosts::ParseSeconds(v);
       if (!ns || *ns <= 0) return "--loop: " + quoted(v) + " is not a number of seconds above 0";
       cl.options.loop_ns = ns;
       return {};
     }},
    {"--save-config", nullptr, Scope::Window,
     "write the settings in effect, from the config file and the command line, to the config "
     "file, then exit",
     [](CommandLine& cl, std::string_view) -> std::string {
       // Saving does not happen here, since options further along may still change what is to be
       // saved.
       cl.options.save_config = true;
       return {};
     }},
};

// Matches the full name with its dashes and without any "=value", which the parser cuts off first.
// Abbreviations are not accepted. The pointer leads into the static table, so it stays valid for
// the whole run.
const OptionDef* findOption(std::string_view name) {
  for (const OptionDef& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

// Takes the name with its dashes. An unknown name is false rather than an error, and so is an
// option that any run may use, such as --sound, even though the config file can hold it.
bool IsWindowOption(std::string_view name) {
  const OptionDef* o = findOption(name);
  return o != nullptr && o->scope == Scope::Window;
}

namespace {

// Where a help line longer than `width` breaks: the last space that fits and is not inside
// parentheses.
size_t wrapPoint(std::string_view text, size_t width) {
  // Stays npos when no space qualifies, and the caller then prints the rest unbroken. With width
  // 10, "press (a b) now" breaks at 5: the space at 8 lies inside the parentheses and the one at
  // 11 is too far along.
  size_t at = std::string_view::npos;
  int depth = 0;
  // Index `width` itself is included: a space there is dropped at the break, so the line before it
  // is exactly `width` characters long.
  for (size_t i = 0; i <= width && i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    if (text[i] == ' ' && depth == 0) at = i;
  }
  return at;
}

// Whether `o` is listed where the help lists `scope` (in the headless section or not).
bool listedIn(const OptionDef& o, Scope scope, bool headless_section) {
  // The section flag matters only for Scope::Any, which it divides in two: true picks --headless
  // alone, false all the others. For the other scopes it has no effect.
  if (o.scope != scope) return false;
  // --headless leads the headless section although it may be given anywhere.
  return scope != Scope::Any || headless_section == (std::string_view(o.name) == "--headless");
}

void appendOptions(std::string& out, Scope scope, bool headless_section) {
  constexpr size_t kColumn = 22;
  // 57 characters of help beside a column of 22 make lines of 79.
  constexpr size_t kHelpWidth = 79 - kColumn;
  for (const OptionDef& o : kOptions) {
    if (!listedIn(o, scope, headless_section)) continue;
    std::string head = std::string("  ") + o.name;
    if (o.arg != nullptr) head += std::string(" ") + o.arg;
    // At least two spaces part the name from its help. "  --frames DIR" is 14 characters and is
    // padded to 22; "  --capture-preset NAME" is 23, so its first help line starts at 25 and only
    // the following ones at 22.
    head.resize(std::max(kColumn, head.size() + 2), ' ');
    std::string_view help = o.help;
    for (bool first = true;; first = false) {
      size_t nl = help.find('\n');
      // A line ends at its own '\n' if that comes soon enough, otherwise at a wrap point. The min
      // turns the npos of a last line without '\n' into that line's length, so it is wrapped as
      // well when too long.
      if (std::min(nl, help.size()) > kHelpWidth) nl = wrapPoint(help, kHelpWidth);
      out += first ? head : std::string(kColumn, ' ');
      out += help.substr(0, nl);
      out += '\n';
      if (nl == std::string_view::npos) break;
      // Drops the break character along with the line, be it a '\n' or the space chosen by
      // wrapPoint, so the next line does not start with a blank.
      help.remove_prefix(nl + 1);
    }
  }
}

}  // namespace

// Applies the options from left to right and stops at the first fault. Each apply function writes
// straight into `cl`, so for options that set a single value the later one wins. Rules that
// involve two options wait until after the loop, which keeps them independent of the order given.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  const char* headless_only = nullptr;  // first option given that needs --headless
  const char* window_only = nullptr;    // first option given that a headless run cannot use
  // The result is a copy of `cl` that still carries the options applied before the fault, so a
  // caller has to look at `command` before using them.
  auto fail = [&cl](std::string message) {
    cl.command = Command::UsageError;
    cl.error = std::move(message);
    return cl;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h") arg = "--help";  // the short form everyone tries first
    // An option needs at least one character after the dashes. A bare "--" is therefore an unknown
    // option, not an end-of-options mark, and an empty argument is reported as unexpected.
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (!arg.empty() && arg[0] == '-')
        return fail("unknown option " + quoted(arg) + " (see --help)");
      return fail("unexpected argument " + quoted(arg) + " (see --help)");
    }
    // Only the first '=' separates, so "--data=a=b" names the file "a=b".
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const OptionDef* o = findOption(name);
    if (o == nullptr) return fail("unknown option " + quoted(name) + " (see --help)");

    std::string_view value;
    if (o->arg == nullptr) {
      // Even "--headless=" with nothing behind the '=' is refused.
      if (eq != std::string_view::npos) return fail(std::string(o->name) + " takes no value");
    } else if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      // The next argument is used up here, so the loop does not see it as an option. One that
      // begins with "--" is not taken as a value and needs the '=' form; one with a single dash is
      // taken, so "--data -h" reads a file named "-h".
      value = args[++i];
    } else {
      return fail(std::string(o->name) + " needs a value (" + o->arg + ")");
    }

    std::string error = o->apply(cl, value);
    if (!error.empty()) return fail(std::move(error));
    if (cl.command != Command::Run) return cl;  // --help, --version
    // Only the first offender is kept, to name it in the message. It cannot be refused yet,
    // because --headless may still follow.
    if (o->scope == Scope::Headless && headless_only == nullptr) headless_only = o->name;
    if (o->scope == Scope::Window && window_only == nullptr) window_only = o->name;
  }

  if (!cl.options.headless && headless_only != nullptr)
    return fail(std::string(headless_only) + " needs --headless");
  if (cl.options.headless && window_only != nullptr)
    return fail(std::string(window_only) + " cannot be used with --headless");
  if (cl.options.outputs.frames_rgb && cl.options.outputs.frames_dir.empty())
    return fail("--frames-rgb needs --frames");
  const headless::CaptureSettings& capture = cl.options.outputs.capture;
  // The capture settings are compared with a fresh set of defaults, as nothing records that they
  // were given. So "--capture-rate show" without --capture passes: it asks for what is the default
  // anyway.
  const headless::CaptureSettings defaults;
  if (cl.options.outputs.capture_path.empty() &&
      (capture.width != defaults.width || capture.height != defaults.height ||
       capture.sixty != defaults.sixty || capture.preset != defaults.preset))
    return fail("--capture-size, --capture-rate and --capture-preset need --capture");
  // A GIF holds no sound: ffmpeg would refuse it only after the whole run.
  if (output::LowerExtension(cl.options.outputs.capture_path) == ".gif" && cl.options.sound &&
      (*cl.options.sound)[0] != kNoSoundRow)
    return fail("--capture " + quoted(cl.options.outputs.capture_path) +
                ": a GIF holds no sound; choose --sound none or another format");
  return cl;
}

namespace {

// A time as the help writes it: seconds without trailing zeros ("0.5 s", "2.35 s").
std::string secondsText(int64_t ns) {
  // Adding 1'000'000'000 to the remainder and cutting off the leading 1 keeps the zeros at the
  // front: 50'000'000 ns becomes 1050000000, then "050000000", and ends as "0.05 s".
  std::string t = std::to_string(ns / 1'000'000'000) + "." +
                  std::to_string(1'000'000'000 + ns % 1'000'000'000).substr(1);
  // The search stops at the point at the latest, so zeros of the whole seconds stay: 10 s goes
  // from "10.000000000" to "10." and then to "10".
  t.erase(t.find_last_not_of('0') + 1);
  if (t.back() == '.') t.pop_back();
  return t + " s";
}

// Whole milliseconds only; a remainder below one is dropped.
std::string millisecondsText(int64_t ns) { return std::to_string(ns / 1'000'000) + " ms"; }

// A small count as the help's sentences write it.
std::string countWord(int n) {
  // The index is the number itself, so the words must stay in order from 0 to 10; other numbers
  // are written in digits.
  static constexpr const char* kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                           "six", "seven", "eight", "nine",  "ten"};
  return n >= 0 && n <= 10 ? kWords[n] : std::to_string(n);
}

}  // namespace

// Puts the text together from the same tables and constants the parser and the key typing use, so
// a new option, stage or exit code appears without a change here. `host_keys` goes in as it is and
// should end in a line break; when it is empty its section is left out.
std::string HelpText(std::string_view host_keys) {
  std::string out =
      "Usage: starfold [OPTION]...\n"
      "Runs the starfold show. With no options it runs the whole show in a window, in\n"
      "real time, with Escape as the break key.\n"
      "\n"
      "Options:\n";
  appendOptions(out, Scope::Any, false);
  out += "\nHeadless runs:\n";
  appendOptions(out, Scope::Any, true);
  appendOptions(out, Scope::Headless, false);
  out += "\nWindow (not with --headless):\n";
  appendOptions(out, Scope::Window, false);

  // The stage names, wrapped to the width of the rest.
  const std::string stages = stageList();
  // The leading '\n' also serves the width test below, which measures the current line from the
  // last line break.
  std::string line = "\nStages for --stage:";
  for (std::string_view rest = stages; !rest.empty();) {
    const size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    // The difference counts the line break too, which stands in for the space about to be added.
    // After 70 characters a word of 8 gives 71 + 8 = 79 and fits, while one of 9 starts a new
    // line, indented by two spaces.
    if (line.size() - line.rfind('\n') + word.size() > 79) line += "\n ";
    line += ' ';
    line += word;
    // The npos case is needed to end the loop: npos + 1 wraps to 0, which would leave the last
    // word in `rest` for ever.
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  out += line + "\n";

  if (!host_keys.empty()) {
    out += "\nKeys in the window (the player's; the show never sees them):\n";
    out += host_keys;
  }

  out +=
      "\n"
      "Keys: SPEC is a comma-separated list of KEY@SECONDS, e.g. enter@1,esc@12.5;\n"
      "each key is released " +
      millisecondsText(machine::kTypedKeyHoldNs) + " after it is pressed. KEY is one of\n";
  out += hosts::KeyNamesHelp();
  // Made by the function that builds the setup keys, so the finishing time in the text, taken from
  // the last event, follows the constants. The row number of "No sound" doubles as the count of
  // downs that reach it.
  const std::vector<machine::KeyEvent> no_sound =
      SetupKeys({kNoSoundRow, 0, 0, 0}, kSetupKeysStartNs, kSetupKeysStepNs);
  out +=
      ".\n"
      "The setup screen's keys come first: --sound types them from " +
      secondsText(kSetupKeysStartNs) + " on, " + secondsText(kSetupKeysStepNs) +
      "\n"
      "apart, and headless runs without it choose \"No sound\" (" +
      countWord(kNoSoundRow) + " downs and Enter,\n" + "done by " +
      secondsText(no_sound.back().time_ns) +
      "); --keys are pressed at their own times, those before the\n"
      "typed choice is complete just after it, so the setup ends with that choice.\n"
      "\n"
      "In the window: Alt+Enter toggles fullscreen; closing the window, Ctrl+C,\n"
      "SIGTERM or SIGHUP end the program at once on the setup screen and are Escape\n"
      "during the show.\n"
      "\n"
      "Config file: window runs read $XDG_CONFIG_HOME/starfold/starfold.conf (else\n"
      "~/.config/starfold/starfold.conf): \"key = value\" lines, # starting a comment\n"
      "at a line's start or after a blank, with the keys sound, scale, fullscreen and\n"
      "vsync (yes/no), volume and screenshots, as their options take them; a value in\n"
      "\"double quotes\" is taken as it is. The command line overrides them. Nothing\n"
      "is written there but by --save-config; headless runs do not read it.\n"
      "\n"
      "Exit status:\n";
  for (const ExitCodeInfo& e : kExitCodes) {
    std::string code = std::to_string(e.code);
    // Pads the code so that the meanings line up: "2" becomes "2" and four spaces.
    code.resize(5, ' ');
    out += "  " + code + e.meaning + "\n";
  }
  return out;
}

std::string VersionText() { return std::string(kVersion) + "\n"; }

// The option table as data rather than text. The four sections do not overlap and together cover
// every scope, so each option comes out once, in the order of the help.
std::vector<OptionDoc> OptionDocs() {
  // The sections in the help's order.
  constexpr struct {
    Scope scope;
    bool headless_section;
    const char* title;
  } kSections[] = {{Scope::Any, false, "Options"},
                   {Scope::Any, true, "Headless runs"},
                   {Scope::Headless, false, "Headless runs"},
                   {Scope::Window, false, "Window"}};
  std::vector<OptionDoc> docs;
  for (const auto& section : kSections) {
    for (const OptionDef& o : kOptions) {
      if (!listedIn(o, section.scope, section.headless_section)) continue;
      OptionDoc d{o.name, o.arg == nullptr ? "" : o.arg, section.title, o.help, {}};
      // Line breaks made for the help's column become spaces, leaving the wrapping to whoever
      // prints the text.
      std::replace(d.help.begin(), d.help.end(), '\n', ' ');
      const std::string_view name = o.name;
      if (name == "--stage") {
        d.values = StageNames();
      } else if (name == "--sound") {
        // Only the device names and "ask" are listed; the port, irq and dma settings that may
        // follow a device are left to the help text.
        for (const SetupChoice& c : kDeviceChoices) d.values.push_back(c.option);
        d.values.emplace_back(kAskForSound);
      } else if (name == "--capture-preset") {
        d.values.assign(headless::kCapturePresets.begin(), headless::kCapturePresets.end());
      } else if (d.arg.find('|') != std::string::npos) {
        for (size_t from = 0;;) {  // "on|off": the words themselves
          const size_t bar = d.arg.find('|', from);
          // "on|off" gives "on" from 0 to the bar at 2, then "off" from 3. For the last word `bar`
          // is npos and the count is huge, which substr cuts to the end of the string.
          d.values.push_back(d.arg.substr(from, bar - from));
          if (bar == std::string::npos) break;
          from = bar + 1;
        }
      }
      docs.push_back(std::move(d));
    }
  }
  return docs;
}

}  // namespace sf::app
