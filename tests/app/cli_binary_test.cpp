// The built program from the outside: --help and --version, and bad command lines that end
// with exit code 1 and one "starfold: " line on stderr before anything runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/library_versions.h"
#include "app/options.h"
#include "hosts/sdl/key_bindings.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with `args` (each quoted for the shell), stdin closed.
Outcome runStarfold(const std::vector<std::string>& args) {
  const fs::path dir = fs::path(::testing::TempDir());
  // ctest runs the tests of this file in parallel processes: the files carry the process id.
  const std::string stem = "cli_binary_" + std::to_string(::getpid());
  const fs::path out = dir / (stem + ".out");
  const fs::path err = dir / (stem + ".err");
  std::string cmd = std::string("'") + STARFOLD_BIN + "'";
  for (const std::string& a : args) {
    std::string q;
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + q + "'";
  }
  cmd += " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Outcome o;
  if (status != -1 && WIFEXITED(status)) o.code = WEXITSTATUS(status);
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

TEST(CliBinaryTest, HelpAndVersionPrintAndExitZero) {
  const Outcome help = runStarfold({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, HelpText(sdl::HostKeysHelp()));
  EXPECT_EQ(help.err, "");
  const Outcome version = runStarfold({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, VersionText() + LibraryVersionsText());
  EXPECT_EQ(version.err, "");
}

TEST(CliBinaryTest, BadCommandLinesExitOneWithOneLine) {
  const fs::path missing = fs::path(::testing::TempDir()) / "no_such_folder" / "run.dump";
  const std::vector<std::string> cases[] = {
      {"--bogus"},
      {"extra"},
      {"--frames", "out"},
      {"--headless", "--keys", "esc@soon"},
      {"--headless", "--max-frames"},
      {"--headless", "--until", "-1"},
      {"--headless", "--vsync", "off"},
      {"--headless", "--frames-rgb"},  // without --frames
      {"--headless", "--capture", "a.mp4", "--capture-size", "1280x"},
      {"--headless", "--capture", "a.mp4", "--capture-size", "1281x960"},  // odd
      {"--headless", "--capture", "a.mp4", "--capture-size", "100x100"},
      {"--headless", "--capture", "a.mp4", "--capture-size", "1280*960"},
      {"--headless", "--capture", "a.mp4", "--capture-rate", "30"},
      {"--headless", "--capture", "a.mp4", "--capture-preset", "quick"},
      {"--headless", "--capture-rate", "60"},  // without --capture
      {"--scale", "99"},
      {"--stage", "no-such-stage"},
      {"--headless", "--dump", missing.string()},  // the output cannot be made
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome o = runStarfold(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("starfold: ", 0), 0u) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

}  // namespace
}  // namespace sf::app
