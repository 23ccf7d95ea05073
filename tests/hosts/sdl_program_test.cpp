// The program in a window, from the outside: signals on the setup screen and during the show.
// Needs a display (CI runs it under Xvfb) and skips without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace sf::sdl {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A starfold process in a window, its output in files.
class WindowRun {
 public:
  explicit WindowRun(std::vector<std::string> args) {
    const std::string stem =
        "sdl_program_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
    dir_ = fs::path(::testing::TempDir()) / stem;
    fs::create_directories(dir_);
    args.insert(args.begin(), {STARFOLD_BIN, "--data", STARFOLD_DATA, "--scale", "1", "--trace",
                               trace().string()});
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGHUP, SIG_DFL);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~WindowRun() {
    if (pid_ > 0 && code_ == -2) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path trace() const { return dir_ / "trace"; }
  std::string out() const { return slurp(dir_ / "out"); }
  std::string err() const { return slurp(dir_ / "err"); }

  // Waits (at most `seconds`) for a trace line that contains `event`; false when the program
  // ended or the time ran out first.
  bool waitForEvent(const std::string& event, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (slurp(trace()).find(event) != std::string::npos) return true;
      if (exited()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The exit code once the program has ended within `seconds`; -1 for a signal, -2 when it
  // still runs.
  int waitForExit(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!exited() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return code_;
  }

  void signal(int sig) { ::kill(pid_, sig); }

 private:
  bool exited() {
    if (code_ != -2) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  static inline int counter_ = 0;
  fs::path dir_;
  pid_t pid_ = -1;
  int code_ = -2;
};

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// Ctrl+C, SIGTERM and SIGHUP on the setup screen end the program at once: exit 0, no "Break!"
// (the show has not begun), the setup never confirmed.
TEST(SdlProgramTest, SignalsOnTheSetupScreenEndTheProgramAtOnce) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    WindowRun run({});
    ASSERT_TRUE(run.waitForEvent("stage setup begin", 20)) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    run.signal(sig);
    EXPECT_EQ(run.waitForExit(10), 0) << run.err();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(run.out().find("Break!"), std::string::npos) << run.out();
    const std::string trace = slurp(run.trace());
    EXPECT_EQ(trace.find("stage setup end"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" exit 0\n"), std::string::npos) << trace;
  }
}

// During the show a signal takes the break path, as Escape does.
TEST(SdlProgramTest, ASignalDuringTheShowTakesTheBreakPath) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    WindowRun run({"--sound", "none"});
    ASSERT_TRUE(run.waitForEvent("stage intro begin", 20)) << run.err();
    run.signal(sig);
    EXPECT_EQ(run.waitForExit(10), 0) << run.err();
    EXPECT_NE(run.out().find("Break!"), std::string::npos) << run.out();
    EXPECT_NE(slurp(run.trace()).find(" exit 0\n"), std::string::npos);
  }
}

// A sound device chosen where there may be no audio output: the show plays, silently if need
// be, with one line saying so and nothing else (no audio library's complaints).
TEST(SdlProgramTest, ASoundDeviceWithoutAudioOutputPlaysSilently) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  WindowRun run({"--sound", "sb16", "--until", "4"});
  EXPECT_EQ(run.waitForExit(20), 0) << run.err();
  const std::string err = run.err();
  EXPECT_TRUE(err.empty() || err == "starfold: no audio output: playing silently\n") << err;
  EXPECT_NE(slurp(run.trace()).find("stage intro begin"), std::string::npos);
}

// In a window, as headless: --keys types keys at their times and the limits end the run in
// order, the trace written all the same.
TEST(SdlProgramTest, ScriptedKeysAndLimitsWorkInAWindow) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  {
    WindowRun run({"--sound", "none", "--keys", "esc@3"});
    EXPECT_EQ(run.waitForExit(20), 0) << run.err();
    EXPECT_NE(run.out().find("Break!"), std::string::npos) << run.out();
    const std::string trace = slurp(run.trace());
    const size_t exit_line = trace.rfind('\n', trace.size() - 2) + 1;
    // The break comes at the key's time: 3 s, within a refresh or two.
    const long long us = std::stoll(trace.substr(trace.find(' ', exit_line) + 1));
    EXPECT_GE(us, 3'000'000) << trace;
    EXPECT_LT(us, 3'100'000) << trace;
  }
  {
    WindowRun run({"--sound", "none", "--max-frames", "200"});
    EXPECT_EQ(run.waitForExit(20), 0) << run.err();
    const std::string trace = slurp(run.trace());
    EXPECT_NE(trace.find("\n199 "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("\n200 "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" exit 0\n"), std::string::npos) << trace;
    EXPECT_EQ(run.out().find("Break!"), std::string::npos) << run.out();
  }
}

// An X server of the test's own, on a display number it picks; killed at will.
class OwnXServer {
 public:
  // Xvfb picks a free display; beside other X servers starting at the same moment (the other
  // window tests, under xvfb-run -a) one can lose the race for a number and exit, so a start
  // that gives no display is tried again.
  OwnXServer() {
    for (int tries = 0; tries < 5 && display_.empty(); ++tries) {
      if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      start();
    }
  }
  ~OwnXServer() { kill(); }
  const std::string& display() const { return display_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void start() {
    kill();
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[16] = {};
    const ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
    ::close(fds[0]);
    if (n > 1) display_.assign(1, ':').append(buf, static_cast<size_t>(n - 1));  // "N\n"
  }

  pid_t pid_ = -1;
  std::string display_;
};

// The X server going away under a show with sound ends the program with one line and exit 1,
// the show ended in order (its exit in the trace), never by a signal or Xlib's own exit.
TEST(SdlProgramTest, ALostDisplayEndsTheRunWithOneLineAndCode1) {
  if (::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    OwnXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was != nullptr ? was : "";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    WindowRun run({"--sound", "gus"});
    if (saved.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", saved.c_str(), 1);
    }
    ASSERT_TRUE(run.waitForEvent("stage intro begin", 20)) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300 * attempt));
    server.kill();
    EXPECT_EQ(run.waitForExit(10), 1) << run.err();
    const std::string err = run.err();
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
              "starfold: lost the connection to the display\n")
        << err;
    EXPECT_NE(slurp(run.trace()).find(" exit "), std::string::npos);
  }
}

}  // namespace
}  // namespace sf::sdl
