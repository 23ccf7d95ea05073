// The window module from the program's side: where it is looked for, that the program itself
// loads no SDL, and the built program copied into layouts with the module missing, broken or
// installed, run with no display (a loaded module says so; one that is not, why not).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/window_run.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowModuleTest, CandidatesBesideTheProgramThenInItsPrefix) {
  const struct {
    std::string program_dir;
    std::string installed_dir;
    std::vector<std::string> expected;
  } cases[] = {
      {"/usr/bin",
       "../lib/x86_64-linux-gnu/starfold",
       {"/usr/bin/starfold-window.so", "/usr/lib/x86_64-linux-gnu/starfold/starfold-window.so"}},
      {"/opt/sf/bin/",
       "../lib/starfold",
       {"/opt/sf/bin/starfold-window.so", "/opt/sf/lib/starfold/starfold-window.so"}},
      {"",
       "../lib/starfold",
       {}},  // the program's place unknown: nowhere, never the current folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_dir);
    EXPECT_EQ(WindowModuleCandidates(c.program_dir, c.installed_dir), c.expected);
  }
}

// The libraries the dynamic loader maps for the program before main, as ldd lists them.
std::string loadedAtStart(const std::string& program) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("ldd '" + program + "'").c_str(), "r"), pclose);
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

TEST(WindowModuleTest, ProgramLoadsNoSdlUntilAWindowRun) {
  const std::string program = loadedAtStart(STARFOLD_BIN);
  ASSERT_NE(program.find("libc.so"), std::string::npos) << program;
  EXPECT_EQ(program.find("libSDL2"), std::string::npos) << program;
  EXPECT_EQ(program.find("libX11"), std::string::npos) << program;
  const std::string module =
      loadedAtStart((fs::path(STARFOLD_BIN).parent_path() / "starfold-window.so").string());
  EXPECT_NE(module.find("libSDL2"), std::string::npos) << module;
}

// The built program copied to DIR/bin/starfold and run with `args`, with no display to open
// (X named as SDL's driver: no other window system stands in). `module` (when not empty) is
// written to DIR/`module_at` first: the built module, or anything else as a broken one.
testing::CommandOutcome runCopy(const testing::TempDir& dir, const std::string& module_at,
                                const std::string& module, const std::string& args) {
  fs::create_directories(dir.path() / "bin");
  fs::copy_file(STARFOLD_BIN, dir.path() / "bin" / "starfold",
                fs::copy_options::overwrite_existing);
  if (!module_at.empty()) {
    fs::create_directories((dir.path() / module_at).parent_path());
    if (module == "built") {
      fs::copy_file(fs::path(STARFOLD_BIN).parent_path() / "starfold-window.so",
                    dir.path() / module_at);
    } else {
      std::ofstream(dir.path() / module_at) << module;
    }
  }
  return testing::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 '" +
                                 dir.file("bin/starfold") +
                                 "' --data '" STARFOLD_DATA "' </dev/null >/dev/null " + args,
                             dir.file("err"));
}

TEST(WindowModuleTest, WindowRunsFindTheModuleOrSayWhyNotInOneLine) {
  // The module's place in an installed prefix, from the prefix.
  const std::string installed =
      (fs::path("bin") / InstalledWindowModuleDir() / "starfold-window.so").lexically_normal();
  const struct {
    std::string module_at;  // under the copy's prefix; empty: no module
    std::string module;     // "built", or the broken module's bytes
    std::string err;        // the line on stderr, after "starfold: "; DIR is the prefix
  } cases[] = {
      {"", "",
       "cannot open the window: no window module (starfold-window.so) in "
       "DIR/bin/starfold-window.so, DIR/" +
           installed},
      {"bin/starfold-window.so", "not a module\n",
       "cannot open the window: cannot load DIR/bin/starfold-window.so: "},
      {installed, "", "cannot open the window: cannot load DIR/" + installed + ": "},
      // Loaded from an installed prefix: the module itself finds there is no display.
      {installed, "built", "cannot open the display: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module_at + " " + c.module);
    const testing::TempDir dir("starfold-window");
    const std::string prefix = fs::canonical(dir.path()).string();
    std::string expected = "starfold: " + c.err;
    for (size_t at; (at = expected.find("DIR")) != std::string::npos;)
      expected.replace(at, 3, prefix);
    const testing::CommandOutcome window = runCopy(dir, c.module_at, c.module, "--until 1");
    EXPECT_EQ(window.code, 1);
    EXPECT_EQ(window.err.substr(0, expected.size()), expected) << window.err;
    EXPECT_EQ(window.err.find('\n'), window.err.size() - 1) << window.err;
    // Whatever the module's state, a headless run never looks for it.
    const testing::CommandOutcome headless =
        runCopy(dir, "", "", "--headless --until 1 --sound none");
    EXPECT_EQ(headless.code, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
  }
}

}  // namespace
}  // namespace sf::app
