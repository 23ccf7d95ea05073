// docgen: writes starfold's manual page and its bash and zsh completions, all made from the
// option table (app/options.h) and the other tables the help is made from: the stages, the
// window's keys, the scripted key names, the config file and the exit codes.
//
//   docgen --man FILE --bash FILE --zsh FILE
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_file.h"
#include "app/data_search.h"
#include "app/options.h"
#include "driver/main_sequence.h"
#include "hosts/sdl/key_bindings.h"
#include "hosts/shared/key_script.h"
#include "machine/exit_codes.h"

namespace {

using sf::app::OptionDoc;

// Text for roff: backslashes written as \e, a dash that starts a word (an option) as the minus
// sign \-, and a line that would begin with a control character guarded by \&.
std::string roff(std::string_view text) {
  // The tests look back at the input, not at out, so escapes already written can't disturb them.
  // In "--scale re-run" both leading dashes become \-, while the one in "re-run" stays a plain
  // hyphen.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' ||
                            text[i - 1] == '(' || text[i - 1] == '\n')) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// The host's key table from its help lines ("  KEYS<padding>what\n", continuation lines
// indented to the same column).
std::vector<std::pair<std::string, std::string>> hostKeys() {
  std::vector<std::pair<std::string, std::string>> keys;
  const std::string help = sf::sdl::HostKeysHelp();
  size_t from = 0;
  while (from < help.size()) {
    const size_t nl = help.find('\n', from);
    const std::string line = help.substr(from, nl - from);
    from = nl == std::string::npos ? help.size() : nl + 1;
    if (line.size() > 2 && line[2] != ' ') {
      // Two spaces end the key column, so a label may hold single spaces. In "  F12  save" the gap
      // is at 5, which gives "F12" and, from column 7, "save".
      const size_t gap = line.find("  ", 2);
      keys.emplace_back(line.substr(2, gap - 2), line.substr(line.find_first_not_of(' ', gap)));
    } else if (!keys.empty()) {
      keys.back().second.append(" ").append(line.substr(line.find_first_not_of(' ')));
    }
  }
  return keys;
}

// The help's paragraph that begins with `head`, without the head, as one sentence-cased line.
std::string helpParagraph(const std::string& head) {
  const std::string help = sf::app::HelpText("");
  const size_t from = help.find(head);
  // A head that isn't in the help gives an empty string, not an error, so the caller's head must
  // follow the help's wording.
  if (from == std::string::npos) return {};
  // The count runs from the end of the head to the blank line. Without one it wraps to a huge
  // number, and substr stops at the end of the help.
  std::string text = help.substr(from + head.size(), help.find("\n\n", from) - from - head.size());
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string versionNumber() {
  std::string v = sf::app::VersionText();  // "starfold X.Y.Z\n"
  // For "starfold 1.2.3\n" the space is at 8 and the newline at 14, so 5 characters from 9 on are
  // taken: "1.2.3".
  return v.substr(v.find(' ') + 1, v.find('\n') - v.find(' ') - 1);
}

// The page is built front to back in one string. Prose and table text go through roff(), but
// macros are added raw and work only at a line start, so the text before one must end with a
// newline.
std::string manPage() {
  std::string m;
  m += ".TH STARFOLD 6 \"\" \"starfold " + versionNumber() + "\" \"Games\"\n.nh\n";
  m += ".SH NAME\nstarfold \\- a mid-1990s PC demo re-created, with its effects and music\n";
  m += ".SH SYNOPSIS\n.B starfold\n[\\fIOPTION\\fR]...\n";
  m += ".SH DESCRIPTION\n" +
       roff(
           "starfold runs a show of full-screen effects in a 320 x 200, 256-colour picture "
           "with tracker music: the setup screen (sound device, port, IRQ, DMA or no sound), "
           "then the stages in their fixed order. With no options it runs the whole show in a "
           "window, in real time, with Escape as the break key. With --headless it runs in "
           "virtual time without a window or audio device and writes the run's frames, sound, "
           "trace or a video; the same options give byte-identical outputs on every run.") +
       "\n";
  const std::vector<OptionDoc> docs = sf::app::OptionDocs();
  std::string section;
  for (const OptionDoc& d : docs) {
    // A heading is written when the section differs from the previous option's, so the table must
    // keep a section's options together or its heading repeats. "Options" must come first, as the
    // other sections become .SS subsections below it.
    if (d.section != section) {
      section = d.section;
      m += section == "Options" ? ".SH OPTIONS\n" : ".SS " + roff(section) + "\n";
      if (section == "Window") m += roff("Real-time runs only (not with --headless).") + "\n";
    }
    m += ".TP\n";
    // .BI sets its arguments in turn bold and italic and joins them without a space, hence the
    // blank inside the first quotes: --scale with argument N becomes .BI "\-\-scale " "N".
    m += d.arg.empty() ? ".B " + roff(d.name) + "\n"
                       : ".BI \"" + roff(d.name) + " \" \"" + roff(d.arg) + "\"\n";
    m += roff(d.help) + "\n";
  }

  m += ".SH STAGES\n" + roff("The names --stage takes, in the show's order:") + "\n.PP\n";
  std::string stages;
  for (const std::string& s : sf::StageNames()) stages += (stages.empty() ? "" : " ") + s;
  m += ".B " + stages + "\n";

  m += ".SH KEYS IN THE WINDOW\n" +
       roff(
           "The setup screen is driven with the arrow keys and Enter (or Escape); once the show "
           "runs, Escape ends it with \"Break!\" and no other key has an effect. Closing the "
           "window, Ctrl+C or SIGTERM end the program at once on the setup screen and are "
           "Escape during the show. The player's own keys below never reach the show, and "
           "nothing they draw enters video memory or an output:") +
       "\n";
  for (const auto& [keys, what] : hostKeys())
    m += ".TP\n.B " + roff(keys) + "\n" + roff(what) + "\n";

  m += ".SH SCRIPTED KEYS\n" +
       roff(std::string("--keys takes a comma-separated list of KEY@SECONDS, e.g. "
                        "enter@1,esc@12.5; each key is released 50 ms after it is pressed. KEY "
                        "is one of ") +
            sf::hosts::KeyNamesHelp() +
            ". The setup screen's keys come first: --sound types them from 0.5 s on, 0.3 s "
            "apart, and headless runs without it choose \"No sound\".") +
       "\n";

  // The sample goes through the real parser and config writer, so its format follows the program's
  // own. The same values are spelled out again in the prose below and must be changed with it.
  const sf::app::CommandLine example = sf::app::ParseCommandLine(
      {"--sound", "sb16", "--scale", "3", "--screenshots", "/home/me/Pictures/starfold"});
  // ConfigFileText has to end its last line with a newline, as .RE follows directly and works only
  // at the start of a line; .nf keeps the file's line breaks.
  m += ".SH CONFIGURATION\n" + roff(helpParagraph("Config file: ")) + "\n.PP\n" +
       roff(
           "A bad line ends the program with one message naming the file and the line (exit "
           "code 1). For example, the file --save-config writes for --sound sb16 --scale 3 "
           "--screenshots /home/me/Pictures/starfold:") +
       "\n.PP\n.nf\n.RS\n" + roff(sf::app::ConfigFileText(example.options)) + ".RE\n.fi\n";

  m += ".SH EXIT STATUS\n";
  for (const sf::ExitCodeInfo& e : sf::kExitCodes)
    m += ".TP\n.B " + std::to_string(e.code) + "\n" + roff(e.meaning) + "\n";

  m += ".SH ENVIRONMENT\n";
  const char* env[][2] = {
      {"XDG_CONFIG_HOME", "the folder of the config file (default: ~/.config)"},
      {"HOME", "the config file's folder when XDG_CONFIG_HOME is not set"},
      {"XDG_DATA_DIRS",
       "folders searched for starfold/starfold.dat after those of FILES (default: "
       "/usr/local/share:/usr/share)"},
      {"SDL_VIDEODRIVER", "the window system SDL uses, e.g. x11 or wayland"},
      {"SDL_AUDIODRIVER", "the sound system SDL uses, e.g. pipewire, pulseaudio or alsa"},
      {"SDL_RENDER_DRIVER", "the renderer SDL draws the window with, e.g. opengl or software"},
  };
  for (const auto& [name, what] : env)
    m += ".TP\n.B " + std::string(name) + "\n" + roff(what) + "\n";

  m += ".SH FILES\n";
  m += ".TP\n.I " + roff(std::string(sf::app::kDataFileName)) + "\n" +
       roff(
           "The data set. Without --data it is searched for in the current folder, beside the "
           "program, in ../share/starfold/ from the program's real location (so an installed "
           "prefix may be moved), then in starfold/ in each folder of XDG_DATA_DIRS; the "
           "first found is read. When there is none the program ends with exit code 2 and "
           "one line naming every place it looked.") +
       "\n";
  m += ".TP\n.I $XDG_CONFIG_HOME/starfold/starfold.conf\n" +
       roff("The config file of window runs (see CONFIGURATION).") + "\n";
  m += ".TP\n.I starfold-YYYYMMDD-HHMMSS-mmm-320x200.png\n" +
       roff("Screenshots (F12), in the current folder or the one --screenshots names.") + "\n";

  m += ".SH EXAMPLES\n.nf\n" +
       roff(
           "starfold --sound sb16 --scale 3\n"
           "starfold --headless --sound sb16 --keys esc@240 --trace show.trace --wav show.wav\n"
           "starfold --headless --stage plasma --frames frames/\n") +
       ".fi\n";
  m += ".SH SEE ALSO\n.BR xarc (1)\n";
  return m;
}

// A bash word list.
std::string words(const std::vector<std::string>& list) {
  // The scripts hold this list inside single quotes and split it at blanks, so a word must not
  // contain a space or a single quote.
  std::string out;
  for (const std::string& w : list) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The bash completion: plain bash (compgen), so it also works without the bash-completion
// package's helpers. Values follow "--name value" or "--name=value".
std::string bashCompletion() {
  const std::vector<OptionDoc> docs = sf::app::OptionDocs();
  std::vector<std::string> names;
  for (const OptionDoc& d : docs) names.push_back(d.name);
  // Bash by default breaks words at "=", so --scale=3 arrives as "--scale", "=", "3": at "3" the
  // previous word is "=" and the option is two back. On "=" itself cur is emptied so that all
  // values match. The first test covers shells that don't split there.
  std::string b =
      "# bash completion for starfold, made from its option table by docgen.\n"
      "_starfold() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  if [[ $cur == --*=* ]]; then\n"
      "    prev=${cur%%=*}\n"
      "    cur=${cur#*=}\n"
      "  elif [[ $cur == = ]]; then\n"
      "    ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "    cur=\n"
      "  elif [[ $prev == = ]]; then\n"
      "    ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "  fi\n"
      "  case $prev in\n";
  for (const OptionDoc& d : docs) {
    if (d.arg.empty()) continue;
    b += "    " + d.name + ")\n      ";
    if (!d.values.empty()) {
      b += "COMPREPLY=($(compgen -W '" + words(d.values) + "' -- \"$cur\"))";
    } else if (d.arg == "FILE") {
      // compopt makes readline treat the matches as file names, adding a slash to directories; its
      // error output is dropped for shells that lack it.
      b += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
    } else if (d.arg == "DIR") {
      b += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
    } else {
      // A free-form value gets an empty reply, and the return below keeps option names from being
      // offered in its place.
      b += "COMPREPLY=()";
    }
    b += "\n      return\n      ;;\n";
  }
  b += "  esac\n"
       "  COMPREPLY=($(compgen -W '" +
       words(names) +
       " -h' -- \"$cur\"))\n"
       "}\n"
       "complete -F _starfold starfold\n";
  return b;
}

// Text inside a zsh _arguments description: brackets, colons and backslashes escaped, single
// quotes closed and reopened.
std::string zshText(std::string_view text) {
  std::string out;
  for (char c : text) {
    // _arguments ends a description at ] and splits its fields at colons, so these must reach it
    // with a backslash: "a:b" becomes "a\:b".
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    if (c == '\'') {
      // The whole spec stands in single quotes, where a quote can't be escaped, so the string is
      // closed, \' added and the string opened again.
      out += "'\\''";
      continue;
    }
    out += c;
  }
  return out;
}

std::string zshCompletion() {
  std::string z =
      "#compdef starfold\n"
      "# zsh completion for starfold, made from its option table by docgen.\n"
      "_arguments \\\n";
  // Each option becomes one quoted spec on a continued line. "Picture size (1 to 4)" is cut at the
  // parenthesis and loses the blank before it; a text with none of these characters is used whole.
  for (const OptionDoc& d : sf::app::OptionDocs()) {
    // The description: the help's first clause.
    std::string help = d.help.substr(0, d.help.find_first_of(",;(:"));
    while (!help.empty() && help.back() == ' ') help.pop_back();
    z.append("  '").append(d.name).append(d.arg.empty() ? "" : "=");
    z.append("[").append(zshText(help)).append("]");
    if (!d.arg.empty()) {
      z.append(":").append(zshText(d.arg)).append(":");
      if (!d.values.empty()) {
        z.append("(").append(words(d.values)).append(")");
      } else if (d.arg == "FILE") {
        z += "_files";
      } else if (d.arg == "DIR") {
        z += "_files -/";
      } else {
        // An action of one blank tells _arguments that a value is due but that there are no
        // matches to offer.
        z += " ";
      }
    }
    z += "' \\\n";
  }
  z += "  '-h[the same as --help]'\n";
  return z;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so an error such as a full disk shows in the stream state before
  // it is tested; a failed open leaves the same mark.
  out.close();
  if (out) return true;
  std::fprintf(stderr, "docgen: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments come in pairs after the program name, so argc must be odd: 3 is one output, 4 leaves
  // an option without its file.
  if (argc % 2 != 1 || argc < 3) {
    std::fprintf(stderr, "usage: docgen [--man FILE] [--bash FILE] [--zsh FILE]\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view what = argv[i];
    // An empty text stands for an unknown name, since the three generators start with fixed text.
    // Names are checked as the loop reaches them, so files of earlier pairs are already written
    // when it stops.
    const std::string text = what == "--man"    ? manPage()
                             : what == "--bash" ? bashCompletion()
                             : what == "--zsh"  ? zshCompletion()
                                                : std::string();
    if (text.empty()) {
      std::fprintf(stderr, "docgen: unknown output %s\n", argv[i]);
      return 2;
    }
    if (!writeFile(argv[i + 1], text)) return 1;
  }
  return 0;
}
