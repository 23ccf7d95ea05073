// How a headless run ends and tells where it is, from the outside: a run given no end stops
// 60 s into the end scroller with one line saying so; the progress line of an export appears
// on a terminal (a pseudo-terminal here) and is cleared at the end, and never elsewhere.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "hosts/headless/progress_line.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("headless_end_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The microseconds of the first trace line with `event`, or -1.
long long traceTime(const fs::path& trace, const std::string& event) {
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    long long index = 0, us = 0;
    std::string rest;
    fields >> index >> us;
    std::getline(fields >> std::ws, rest);
    if (rest == event) return us;
  }
  return -1;
}

TEST(HeadlessEndTest, ARunGivenNoEndStopsAMinuteIntoTheEndScrollerAndSaysSo) {
  const fs::path dir = freshDir("default");
  const fs::path trace = dir / "show.trace", err = dir / "err";
  const std::string cmd = std::string("'") + STARFOLD_BIN + "' --headless --data '" +
                          STARFOLD_DATA + "' --trace '" + trace.string() +
                          "' </dev/null >/dev/null 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(err),
            "starfold: stopped 60 s into the end scroller (--until, --max-frames or --keys "
            "esc@SECONDS set another end)\n");
  const long long begin = traceTime(trace, "stage outtro begin");
  ASSERT_GT(begin, 0);
  EXPECT_EQ(traceTime(trace, "exit 0"), begin + 60'000'000);
  // The progress line's estimate of a whole show stays close to the show.
  EXPECT_NEAR(static_cast<double>(begin) * 1000, static_cast<double>(sf::app::kShowScrollerStartNs),
              3e9);
  fs::remove_all(dir);
}

// Runs the program with `args` on a pseudo-terminal; returns what the terminal received and
// the exit code.
std::pair<std::string, int> runOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {"", -1};
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(STARFOLD_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(STARFOLD_BIN, argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has ended
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(HeadlessEndTest, AnExportShowsItsProgressOnATerminalOnly) {
  const fs::path dir = freshDir("progress");
  const std::vector<std::string> args = {
      "--headless", "--data", STARFOLD_DATA, "--until", "8", "--frames", (dir / "frames").string()};
  const auto [seen, code] = runOnTerminal(args);
  EXPECT_EQ(code, 0);
  EXPECT_NE(seen.find(" of 8.0 s of the show"), std::string::npos) << seen;
  EXPECT_EQ(seen.rfind("\r\033[K"), seen.size() - 4) << seen;  // cleared, nothing after it
  EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;

  // Not a terminal: nothing on stderr.
  std::string cmd = std::string("'") + STARFOLD_BIN + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " </dev/null >/dev/null 2>'" + (dir / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(dir / "err"), "");
  fs::remove_all(dir);
}

TEST(HeadlessEndTest, TheProgressLineSaysWhereTheRunIsAndWhatIsLeft) {
  using sf::headless::ProgressLine;
  const struct {
    int64_t done_ns;
    std::optional<int64_t> end_ns;
    double wall_s;
    const char* text;
  } cases[] = {
      {30'000'000'000, 120'000'000'000, 10,
       "30.0 s of 120.0 s of the show, 3.0x real time, 30 s left"},
      {12'500'000'000, std::nullopt, 0.5, "12.5 s of the show, 25.0x real time"},
      {1'000'000'000, 3'600'000'000'000, 2,
       "1.0 s of 3600.0 s of the show, 0.5x real time, 1 h 59 min left"},
      {60'000'000'000, 300'000'000'000, 20,
       "60.0 s of 300.0 s of the show, 3.0x real time, 1 min 20 s left"},
      {0, 10'000'000'000, 0, "0.0 s of 10.0 s of the show"},  // nothing to measure yet
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine::text(c.done_ns, c.end_ns, c.wall_s), c.text);
}

}  // namespace
