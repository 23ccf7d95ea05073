// The config file: where it is, what it sets, that the command line wins, its bad lines and
// --save-config; and --loop, which starts the show again after the end scroller's time.
#include "app/config_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/temp_dir.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;
using sf::testing::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ConfigFileTest, LivesUnderXdgConfigHomeElseHomeDotConfig) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(ConfigFilePath(), "/x/conf/starfold/starfold.conf");
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(ConfigFilePath(), "/home/someone/.config/starfold/starfold.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigFilePath(), "/home/someone/.config/starfold/starfold.conf");
  unsetenv("HOME");
  EXPECT_EQ(ConfigFilePath(), "");
  if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

// The file sets the window's settings; the command line overrides each; headless runs and a
// missing file leave everything at the defaults.
TEST(ConfigFileTest, SetsTheWindowAndTheCommandLineWins) {
  TempDir dir("starfold-config");
  const std::string path = dir.file("starfold.conf");
  writeFile(path,
            "# my settings\n"
            "\n"
            "  sound = sb16,port=240,irq=7  \n"
            "scale=3\n"
            "fullscreen = yes\n"
            "vsync = off\n"
            "volume = 40\n"
            "screenshots = /tmp/shots # a comment\n");
  const CommandLine file_only = ParseWithConfigFile({}, path);
  ASSERT_EQ(file_only.command, Command::Run) << file_only.error;
  const Options& f = file_only.options;
  ASSERT_TRUE(f.sound);
  EXPECT_EQ(*f.sound, (std::array<int16_t, 4>{4, 4, 4, 0}));
  EXPECT_EQ(f.window.scale, 3);
  EXPECT_TRUE(f.window.fullscreen);
  EXPECT_FALSE(f.window.vsync);
  EXPECT_EQ(f.window.volume, 40);
  EXPECT_EQ(f.window.screenshot_dir, "/tmp/shots");

  const CommandLine both = ParseWithConfigFile(
      {"--scale", "2", "--sound", "gus", "--vsync", "on", "--volume", "0"}, path);
  ASSERT_EQ(both.command, Command::Run) << both.error;
  EXPECT_EQ(*both.options.sound, (std::array<int16_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(both.options.window.scale, 2);
  EXPECT_TRUE(both.options.window.vsync);
  EXPECT_EQ(both.options.window.volume, 0);
  EXPECT_TRUE(both.options.window.fullscreen);  // from the file

  // The command line takes back the file's fullscreen and its sound choice.
  const CommandLine back = ParseWithConfigFile({"--windowed", "--sound", "ask"}, path);
  ASSERT_EQ(back.command, Command::Run) << back.error;
  EXPECT_FALSE(back.options.window.fullscreen);
  EXPECT_FALSE(back.options.sound);
  EXPECT_EQ(back.options.window.scale, 3);

  const CommandLine headless = ParseWithConfigFile({"--headless"}, path);
  ASSERT_EQ(headless.command, Command::Run) << headless.error;
  EXPECT_FALSE(headless.options.sound);
  EXPECT_EQ(headless.options.window.scale, 0);

  const CommandLine missing = ParseWithConfigFile({}, dir.file("none.conf"));
  ASSERT_EQ(missing.command, Command::Run);
  EXPECT_FALSE(missing.options.sound);
  EXPECT_EQ(missing.options.window.volume, 100);
}

// Sets HOME for the test's lifetime.
class HomeFor {
 public:
  explicit HomeFor(const char* home) {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    setenv("HOME", home, 1);
  }
  ~HomeFor() {
    if (saved_)
      setenv("HOME", saved_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

// Comments after a value, quoted values, a leading ~, the yes/no spellings, a byte order mark
// and CRLF line ends.
TEST(ConfigFileTest, ReadsCommentsQuotesHomeAndYesNo) {
  const HomeFor home("/home/me");
  const struct {
    std::string text;
    std::string shots;
    int scale;
    bool fullscreen, vsync;
  } cases[] = {
      {"\xef\xbb\xbfscale = 3\n", "", 3, false, true},
      {"scale = 3\r\nvsync = off\r\n", "", 3, false, false},
      {"scale = 3 # big\n", "", 3, false, true},
      {"screenshots = /a#b\n", "/a#b", 0, false, true},
      {"screenshots = /a\t# after a tab\n", "/a", 0, false, true},
      {"screenshots = \"/my shots # 1 \"  # said\n", "/my shots # 1 ", 0, false, true},
      {"screenshots = \"a\\\"b\\\\c\"\n", "a\"b\\c", 0, false, true},
      {"screenshots = --weird\n", "--weird", 0, false, true},
      {"screenshots = ~/shots\n", "/home/me/shots", 0, false, true},
      {"screenshots = ~\n", "/home/me", 0, false, true},
      {"screenshots = ~other/x\n", "~other/x", 0, false, true},
      {"screenshots = \"~/kept\"\n", "~/kept", 0, false, true},
      {"fullscreen = yes\nvsync = no\n", "", 0, true, false},
      {"fullscreen = true\nvsync = false\n", "", 0, true, false},
      {"fullscreen = on\nvsync = yes\n", "", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandLine cl = ParseWithConfigText({}, c.text, "f.conf");
    ASSERT_EQ(cl.command, Command::Run) << cl.error;
    EXPECT_EQ(cl.options.window.screenshot_dir, c.shots);
    EXPECT_EQ(cl.options.window.scale, c.scale);
    EXPECT_EQ(cl.options.window.fullscreen, c.fullscreen);
    EXPECT_EQ(cl.options.window.vsync, c.vsync);
  }
}

// Whether `s` holds a byte a terminal acts on (C0 controls, DEL).
bool holdsControl(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

TEST(ConfigFileTest, ABadLineIsOneShortEscapedMessageNamingTheFileAndLine) {
  using namespace std::string_literals;
  TempDir dir("starfold-config");
  const std::string path = dir.file("starfold.conf");
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"scale 3", "'scale 3' is not a 'key = value' line"},
      {"colour = red",
       "unknown setting 'colour' (sound, scale, fullscreen, vsync, volume, "
       "screenshots)"},
      {"scale = 0", "scale: '0' is not a whole number from 1 to 16"},
      {"volume = 101", "volume: '101' is not a whole number from 0 to 100"},
      {"vsync = maybe", "vsync: 'maybe' is none of yes, no, on, off, true, false"},
      {"fullscreen = 2", "fullscreen: '2' is none of yes, no, on, off, true, false"},
      {"sound = adlib", "sound: unknown device 'adlib'"},
      {"screenshots =", "screenshots needs a non-empty path"},
      {"screenshots = # only a comment", "screenshots needs a non-empty path"},
      {"headless = yes", "unknown setting 'headless'"},
      {"scale = 3\0 = 4"s, "a control byte (\\x00) in the line"},
      {"screenshots = /x\x1b[2J", "a control byte (\\x1b) in the line"},
      {"fullscreen = on#x", "fullscreen: 'on#x' is none of"},  // # after no blank is the value's
      {"sc\xff"
       "ale = 2",
       "unknown setting 'sc\\xffale'"},
      {"\xc2\x9b = 2", "unknown setting '\\xc2\\x9b'"},
      {"screenshots = \"open", "a quoted value without its closing quote"},
      {"screenshots = \"a\\n\"", "a quoted value knows only \\\" and \\\\ as escapes"},
      {"screenshots = \"a\" b", "text after the quoted value"},
      {"scale = " + std::string(5000, '9'),
       "scale: '9999999999999999999999999999999999999999...' is not a whole number"},
      {"scale = " + std::string(9000, 'x'), "a line longer than 8192 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    writeFile(path, std::string("# fine\nscale = 2\n") + c.line + "\n");
    const CommandLine cl = ParseWithConfigFile({"--vsync", "on"}, path);
    EXPECT_EQ(cl.command, Command::UsageError);
    EXPECT_EQ(cl.error.rfind(path + ":3: " + c.message, 0), 0u) << cl.error;
    EXPECT_LT(cl.error.size(), path.size() + 200);
    EXPECT_FALSE(holdsControl(cl.error)) << cl.error;
  }
  // A file larger than a config file may be, one line without an end: refused after reading
  // no more than its bound.
  writeFile(path, std::string(3'000'000, 'a'));
  const CommandLine big = ParseWithConfigFile({}, path);
  EXPECT_EQ(big.command, Command::UsageError);
  EXPECT_EQ(big.error, path + ": larger than 64 KiB, so not a config file");
}

// Runs the program with XDG_CONFIG_HOME set to `config_home`; the exit code and what it
// printed, stdout and stderr together.
std::pair<int, std::string> runWithConfigHome(const fs::path& config_home,
                                              const std::string& args) {
  const fs::path out = config_home / "stdout";
  const std::string cmd = "XDG_CONFIG_HOME='" + config_home.string() + "' timeout 60 '" +
                          STARFOLD_BIN + "' " + args + " </dev/null >'" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
}

// `s` as one word for the shell.
std::string shellWord(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What is not a regular file, or cannot be reached, is refused in one line naming it (exit 1),
// at once: a FIFO is never opened in a way that waits for a writer.
TEST(ConfigFileTest, RefusesWhatIsNotARegularFileOrCannotBeReached) {
  TempDir dir("starfold-config");
  const fs::path folder = dir.path() / "starfold";
  const fs::path file = folder / "starfold.conf";
  const struct {
    const char* name;
    void (*make)(const fs::path& file);
    const char* message;
  } cases[] = {
      {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "a pipe, not a regular file"},
      {"folder", [](const fs::path& f) { fs::create_directory(f); },
       "a folder, not a regular file"},
      {"device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "a device, not a regular file"},
      {"symlink loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); },
       "cannot be read: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make(file);
    const auto [code, out] = runWithConfigHome(dir.path(), "--scale 1");
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(out, "starfold: " + file.string() + ": " + c.message + "\n");
    const auto [save_code, save_out] = runWithConfigHome(dir.path(), "--scale 1 --save-config");
    EXPECT_EQ(save_code, 1) << save_out;
    EXPECT_EQ(save_out, "starfold: " + file.string() + ": " + c.message + "\n");
  }
  // A folder on the way that is a file, or one that may not be searched: not "no file".
  fs::remove_all(folder);
  writeFile(folder, "");
  const auto [code, out] = runWithConfigHome(dir.path(), "--scale 1");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "starfold: " + file.string() + ": cannot be read: Not a directory\n");
  if (::geteuid() != 0) {  // permissions do not hold for root
    fs::remove_all(folder);
    writeFile(file, "scale = 2\n");
    fs::permissions(folder, fs::perms::none);
    const auto [denied_code, denied_out] = runWithConfigHome(dir.path(), "--scale 1");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(denied_code, 1);
    EXPECT_EQ(denied_out, "starfold: " + file.string() + ": cannot be read: Permission denied\n");
  }
}

// --save-config writes the settings in effect and exits: the lines it sets updated in place,
// the others appended; reading them back gives the same; nothing else writes the file.
TEST(ConfigFileTest, SaveConfigWritesTheSettingsInEffect) {
  TempDir dir("starfold-config");
  const fs::path file = dir.path() / "starfold" / "starfold.conf";
  const auto [quiet_code, quiet_out] = runWithConfigHome(
      dir.path(), "--headless --until 0.1 --data '" + std::string(STARFOLD_DATA) + "'");
  EXPECT_EQ(quiet_code, 0) << quiet_out;
  EXPECT_FALSE(fs::exists(file)) << "written without being asked";

  writeFile(file, "volume = 30\nscale = 4\n");
  const auto [code, out] =
      runWithConfigHome(dir.path(), "--scale 2 --sound sbpro,dma=3 --vsync off --save-config");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "starfold: settings saved to " + file.string() + "\n");
  EXPECT_EQ(slurp(file),
            "volume = 30\nscale = 2\nsound = sbpro,dma=3\nfullscreen = no\nvsync = off\n");
  const CommandLine back = ParseWithConfigFile({}, file.string());
  ASSERT_EQ(back.command, Command::Run) << back.error;
  EXPECT_EQ(back.options.window.scale, 2);
  EXPECT_EQ(back.options.window.volume, 30);
  EXPECT_FALSE(back.options.window.vsync);
  EXPECT_EQ(*back.options.sound, (std::array<int16_t, 4>{3, 0, 0, 3}));

  // Taking the sound choice back keeps the line, saying so; --windowed is fullscreen = no.
  EXPECT_EQ(runWithConfigHome(dir.path(), "--sound ask --windowed --save-config"),
            std::make_pair(0, "starfold: settings saved to " + file.string() + "\n"));
  EXPECT_EQ(slurp(file), "volume = 30\nscale = 2\nsound = ask\nfullscreen = no\nvsync = off\n");
  EXPECT_FALSE(ParseWithConfigFile({}, file.string()).options.sound);

  // A new file is the settings with a heading.
  fs::remove(file);
  EXPECT_EQ(runWithConfigHome(dir.path(), "--volume 5 --save-config").first, 0);
  EXPECT_EQ(slurp(file), ConfigFileText(ParseWithConfigFile({}, file.string()).options));
  EXPECT_NE(slurp(file).find("\nvolume = 5\n"), std::string::npos);

  writeFile(file, "scale = big\n");
  const auto [bad_code, bad_out] = runWithConfigHome(dir.path(), "--version");
  EXPECT_EQ(bad_code, 0) << "--version acts before the file is read";
  const auto [run_code, run_out] = runWithConfigHome(dir.path(), "--scale 1");
  EXPECT_EQ(run_code, 1);
  EXPECT_EQ(run_out, "starfold: " + file.string() +
                         ":1: scale: 'big' is not a whole number "
                         "from 1 to 16\n");
}

// The user's comments, spellings and layout stay; a symlinked config is written at its target
// and stays a symlink; the file keeps its permissions.
TEST(ConfigFileTest, SaveConfigKeepsTheUsersLinesAndWritesThroughASymlink) {
  TempDir dir("starfold-config");
  const fs::path file = dir.path() / "starfold" / "starfold.conf";
  const fs::path target = dir.path() / "dotfiles" / "starfold.conf";
  writeFile(target,
            "\xef\xbb\xbf# my settings\n"
            "  scale = 4   # big\n"
            "vsync = yes # as I like it\r\n"
            "\n"
            "volume=30\n"
            "# the end");
  fs::create_directories(file.parent_path());
  fs::create_symlink("../dotfiles/starfold.conf", file);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const auto [code, out] = runWithConfigHome(dir.path(), "--scale 2 --volume 30 --save-config");
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(target),
            "\xef\xbb\xbf# my settings\n"
            "  scale = 2   # big\n"
            "vsync = yes # as I like it\r\n"
            "\n"
            "volume=30\n"
            "# the end\n"
            "fullscreen = no\n");
}

// A value is saved so that it reads back the same (quoted where it must be), or refused in one
// line with the file left as it was.
TEST(ConfigFileTest, SaveConfigNeverWritesWhatItCannotReadBack) {
  TempDir dir("starfold-config");
  const fs::path file = dir.path() / "starfold" / "starfold.conf";
  for (const std::string shots : {"/tmp/shots # one", " lead", "trail ", "--weird", "~/literal",
                                  "\"q", "back\\slash\"", "a\tb", "#hash", "/d\xc3\xa9j\xff"}) {
    SCOPED_TRACE(shots);
    const auto [code, out] =
        runWithConfigHome(dir.path(), "--screenshots=" + shellWord(shots) + " --save-config");
    EXPECT_EQ(code, 0) << out;
    const CommandLine back = ParseWithConfigFile({}, file.string());
    ASSERT_EQ(back.command, Command::Run) << back.error;
    EXPECT_EQ(back.options.window.screenshot_dir, shots);
  }
  const std::string before = slurp(file);
  for (const std::string shots : {"/tmp/a\nscale = 16", "cr\r", "bell\a"}) {
    SCOPED_TRACE(shots);
    const auto [code, out] =
        runWithConfigHome(dir.path(), "--screenshots " + shellWord(shots) + " --save-config");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out.rfind("starfold: --screenshots: a value with a line break or control byte", 0),
              0u)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(slurp(file), before);
  }
}

// A file that cannot be parsed is written anew from the command line; options given that the
// file does not hold are named.
TEST(ConfigFileTest, SaveConfigRepairsABadFileAndNamesWhatItDoesNotSave) {
  TempDir dir("starfold-config");
  const fs::path file = dir.path() / "starfold" / "starfold.conf";
  writeFile(file, "# mine\nscale = big\n");
  const auto [code, out] = runWithConfigHome(
      dir.path(), "--scale 2 --stage fire --loop 3 --until=5 --loop 4 --save-config");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "starfold: settings saved to " + file.string() +
                     " (written anew; its old text had an error: line 2: scale: 'big' is not a "
                     "whole number from 1 to 16); not saved, the config file does not hold "
                     "them: --stage, --loop, --until\n");
  const CommandLine back = ParseWithConfigFile({}, file.string());
  ASSERT_EQ(back.command, Command::Run) << back.error;
  EXPECT_EQ(back.options.window.scale, 2);
}

// Concurrent saves each write a temporary of their own, never one a symlink names: the last
// rename wins, the file is whole every time, and nothing is left beside it.
TEST(ConfigFileTest, ConcurrentSavesLeaveAWholeFileAndFollowNoTemporaryLink) {
  TempDir dir("starfold-config");
  const fs::path folder = dir.path() / "starfold";
  const fs::path file = folder / "starfold.conf";
  const fs::path victim = dir.path() / "victim.txt";
  writeFile(victim, "precious\n");
  fs::create_directories(folder);
  fs::create_symlink(victim, folder / "starfold.conf.part");
  std::string script;
  for (int run = 1; run <= 8; ++run)
    script += "(XDG_CONFIG_HOME='" + dir.path().string() + "' '" + STARFOLD_BIN + "' --scale " +
              std::to_string(run) + " --volume " + std::to_string(run * 10) +
              " --save-config >/dev/null 2>&1; echo $? >'" + dir.file("rc" + std::to_string(run)) +
              "') & ";
  script += "wait";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int run = 1; run <= 8; ++run)
      EXPECT_EQ(slurp(dir.file("rc" + std::to_string(run))), "0\n");
    const CommandLine back = ParseWithConfigFile({}, file.string());
    ASSERT_EQ(back.command, Command::Run) << back.error;
    EXPECT_EQ(back.options.window.volume, back.options.window.scale * 10);
    EXPECT_EQ(slurp(victim), "precious\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }
}

// --loop: after the given time of the end scroller the show starts again from the setup
// screen, the choice typed again; the machine clock runs on.
TEST(ShowLoopTest, TheShowStartsAgainAfterTheEndScrollersTime) {
  TempDir dir("starfold-loop");
  const std::string trace = dir.file("loop.trace");
  const auto [code, out] = runWithConfigHome(
      dir.path(), "--headless --sound sb16 --stage outtro --loop 3 --until 10.5 --trace '" + trace +
                      "' --data '" + std::string(STARFOLD_DATA) + "'");
  ASSERT_EQ(code, 0) << out;
  std::vector<std::pair<std::string, int64_t>> stages;  // (event, microseconds)
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    uint64_t refresh = 0;
    int64_t us = 0;
    std::string kind, name, what;
    words >> refresh >> us >> kind >> name >> what;
    if (kind == "stage") stages.emplace_back(name + " " + what, us);
  }
  const std::vector<std::string> expected = {"setup begin", "setup end", "outtro begin",
                                             "setup begin", "setup end", "outtro begin",
                                             "setup begin"};
  ASSERT_EQ(stages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(stages[i].first, expected[i]) << i;
  // Three seconds of end scroller, to within a refresh.
  for (size_t outtro : {2u, 5u}) {
    const int64_t ran = stages[outtro + 1].second - stages[outtro].second;
    EXPECT_GE(ran, 3'000'000);
    EXPECT_LT(ran, 3'000'000 + 14'300);
  }
  // The choice is typed again as it was made: the setup takes as long each time (to within a
  // refresh: the second starts off the refresh grid).
  EXPECT_NEAR(stages[4].second - stages[3].second, stages[1].second - stages[0].second, 14'300);
}

}  // namespace
}  // namespace sf::app
