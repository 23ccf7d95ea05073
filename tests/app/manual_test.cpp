// The manual page and the shell completions the build writes (docgen) say what the option
// table and the other tables say: every option with its value's name, its section and its
// help; the stages, the window's keys and the exit codes; and the completions complete the
// table's options and values when bash runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "driver/main_sequence.h"
#include "hosts/sdl/key_bindings.h"
#include "machine/exit_codes.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace sf::app {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Plain text of a roff line: the escapes docgen writes undone, font changes and the quotes
// of .B/.BI arguments dropped.
std::string plain(std::string line) {
  const bool alternating = line.rfind(".BI ", 0) == 0;  // quoted words set next to each other
  const bool macro_line = line[0] == '.';
  for (const char* macro : {".BI ", ".B ", ".I "})
    if (line.rfind(macro, 0) == 0) line = line.substr(std::string(macro).size());
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (macro_line && line[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (alternating && !quoted && line[i] == ' ') continue;
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char e = line[++i];
    if (e == '-') out += '-';
    if (e == 'e') out += '\\';
    if (e == 'f') ++i;  // \fB, \fR, \fI
  }
  return out;
}

// The .TP entries of the manual's section `title`: tag and paragraph, with the .SS heading
// they stand under.
struct Entry {
  std::string heading, tag, text;
  bool operator==(const Entry&) const = default;
  friend void PrintTo(const Entry& e, std::ostream* os) {
    *os << "[" << e.heading << "] " << e.tag << ": " << e.text;
  }
};
std::vector<Entry> entries(const std::vector<std::string>& man, const std::string& title) {
  std::vector<Entry> out;
  std::string heading;
  bool inside = false;
  for (size_t i = 0; i < man.size(); ++i) {
    if (man[i].rfind(".SH ", 0) == 0) inside = plain(man[i].substr(4)) == title;
    if (!inside) continue;
    if (man[i].rfind(".SS ", 0) == 0) heading = plain(man[i].substr(4));
    if (man[i] == ".TP" && i + 2 < man.size())
      out.push_back({heading, plain(man[i + 1]), plain(man[i + 2])});
  }
  return out;
}

const std::string kDist = STARFOLD_DIST_DIR;

TEST(ManualPageTest, OptionsAreTheOptionTable) {
  std::vector<Entry> expected;
  for (const OptionDoc& d : OptionDocs())
    expected.push_back({d.section == "Options" ? "" : d.section,
                        d.arg.empty() ? d.name : d.name + " " + d.arg, d.help});
  EXPECT_EQ(entries(lines(slurp(kDist + "/starfold.6")), "OPTIONS"), expected);
}

TEST(ManualPageTest, StagesKeysAndExitCodesAreTheirTables) {
  const std::vector<std::string> man = lines(slurp(kDist + "/starfold.6"));
  std::vector<Entry> codes;
  for (const ExitCodeInfo& e : kExitCodes) codes.push_back({"", std::to_string(e.code), e.meaning});
  EXPECT_EQ(entries(man, "EXIT STATUS"), codes);

  // Each key of the host's table with the first line of what it does.
  const std::vector<Entry> keys = entries(man, "KEYS IN THE WINDOW");
  size_t n = 0;
  for (const std::string& line : lines(sdl::HostKeysHelp())) {
    if (line[2] == ' ') continue;  // a continuation line
    ASSERT_LT(n, keys.size());
    const size_t gap = line.find("  ", 2);
    EXPECT_EQ(keys[n].tag, line.substr(2, gap - 2));
    EXPECT_EQ(keys[n].text.rfind(line.substr(line.find_first_not_of(' ', gap)), 0), 0u)
        << keys[n].text;
    ++n;
  }
  EXPECT_EQ(n, keys.size());

  std::string stages;
  for (const std::string& s : StageNames()) stages += (stages.empty() ? "" : " ") + s;
  bool listed = false;
  for (const std::string& line : man) listed = listed || line == ".B " + stages;
  EXPECT_TRUE(listed) << stages;

  for (const char* section : {"CONFIGURATION", "ENVIRONMENT", "FILES", "SEE ALSO"}) {
    bool found = false;
    for (const std::string& line : man) found = found || line == std::string(".SH ") + section;
    EXPECT_TRUE(found) << section;
  }
}

// xarc's page is written by hand: its commands are the ones its help lists, word for word.
TEST(ManualPageTest, XarcCommandsAreItsHelp) {
  testing::TempDir dir("starfold-xarc-man");
  const std::string help = dir.file("help");
  testing::RunCommand(std::string("'") + XARC_BIN + "' --help >'" + help + "'", dir.file("err"));
  std::vector<std::string> expected;
  for (const std::string& line : lines(slurp(help)))
    if (line.rfind("  xarc ", 0) == 0) expected.push_back(line.substr(7));
  std::vector<std::string> commands;
  for (const Entry& e : entries(lines(slurp(kDist + "/xarc.1")), "COMMANDS"))
    commands.push_back(e.tag);
  EXPECT_EQ(commands, expected);
}

// groff reads both manual pages without a warning (-ww: every warning).
TEST(ManualPageTest, GroffReadsThemWithoutWarnings) {
  testing::TempDir dir("starfold-man");
  for (const char* page : {"starfold.6", "xarc.1"}) {
    SCOPED_TRACE(page);
    const testing::CommandOutcome o = testing::RunCommand(
        "groff -man -ww -z -Tutf8 '" + kDist + "/" + page + "'", dir.file("err"));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
  }
}

// What bash completes for the words of a command line (the last one being completed), with the
// completion file sourced into a plain bash.
std::string complete(const testing::TempDir& dir, const std::string& words) {
  const std::string script = dir.file("complete.sh");
  {
    std::ofstream s(script);
    s << "source '" << kDist << "/starfold.bash'\n"
      << "cd '" << dir.path().string() << "'\n"
      << "COMP_WORDS=(" << words << ")\n"
      << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      << "_starfold\n"
      << "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '\n";
  }
  const std::string out = dir.file("out");
  testing::RunCommand("bash '" + script + "' >'" + out + "'", dir.file("err"));
  return slurp(out);
}

std::string sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& w : words) out += w + " ";
  return out;
}

TEST(CompletionsTest, BashCompletesTheTable) {
  testing::TempDir dir("starfold-complete");
  std::ofstream(dir.file("show.trace")) << "";
  std::vector<std::string> names{"-h"};
  for (const OptionDoc& d : OptionDocs()) names.push_back(d.name);
  std::vector<std::string> t_stages;
  for (const std::string& s : StageNames())
    if (s[0] == 't') t_stages.push_back(s);
  const struct {
    const char* words;
    std::string expected;
  } cases[] = {
      {"starfold ''", sorted(names)},
      {"starfold --cap", "--capture --capture-preset --capture-rate --capture-size "},
      {"starfold --stage t", sorted(t_stages)},
      {"starfold --stage = t", sorted(t_stages)},  // bash splits --stage=t at the '='
      {"starfold --vsync ''", "off on "},
      {"starfold --capture-rate ''", "60 show "},
      {"starfold --sound sb", "sb16 sb1x sb2x sbpro "},
      {"starfold --trace sh", "show.trace "},
      {"starfold --until ''", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(complete(dir, c.words), c.expected);
  }
}

TEST(CompletionsTest, ZshListsTheTable) {
  std::vector<std::string> specs;
  for (const std::string& line : lines(slurp(kDist + "/_starfold")))
    if (line.rfind("  '--", 0) == 0) specs.push_back(line);
  const std::vector<OptionDoc> docs = OptionDocs();
  ASSERT_EQ(specs.size(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    const OptionDoc& d = docs[i];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(specs[i].rfind("  '" + d.name + (d.arg.empty() ? "[" : "=["), 0), 0u) << specs[i];
    if (d.values.empty()) continue;
    std::string values;
    for (const std::string& v : d.values) values += (values.empty() ? "" : " ") + v;
    EXPECT_NE(specs[i].find(":(" + values + ")'"), std::string::npos) << specs[i];
  }
}

}  // namespace
}  // namespace sf::app
