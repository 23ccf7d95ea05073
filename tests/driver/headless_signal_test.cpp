// A headless run ended by a signal: SIGINT, SIGTERM and SIGHUP end it in order (the WAV and the
// capture complete up to there, the trace flushed with its exit line, no temporary left, one
// line, exit 128 + the signal); SIGKILL leaves what a crash-safe writer leaves (the trace up to
// the kill, a WAV that plays up to near it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace sf {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t le32(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// Starts the program in `dir` with `args`, its stderr into dir/err; its process id.
pid_t start(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("err", "w", stderr)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(STARFOLD_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(STARFOLD_BIN, argv.data());
    _exit(127);
  }
  return pid;
}

bool ffmpegInstalled() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

TEST(HeadlessSignalTest, EachSignalEndsTheRunAsItShould) {
  const bool capture = ffmpegInstalled();
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGKILL, "KILL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sf::testing::TempDir dir("starfold-signal");
    std::vector<std::string> args = {"--headless", "--data",   STARFOLD_DATA, "--until",   "600",
                                     "--sound",    "sb16",     "--trace",     "trace.txt", "--wav",
                                     "run.wav",    "--frames", "frames"};
    if (capture) args.insert(args.end(), {"--capture", "run.mp4", "--capture-size", "320x240"});
    const pid_t pid = start(dir.path(), args);
    ASSERT_GT(pid, 0);
    // Well into the run: the sound has started (at about 2.3 s of the show).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until &&
           (!fs::exists(dir.path() / "run.wav") || fs::file_size(dir.path() / "run.wav") < 400000))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = readText(dir.path() / "err");
    const std::string trace = readText(dir.path() / "trace.txt");
    const std::string wav = readText(dir.path() / "run.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = le32(wav, 40);
    EXPECT_GT(data, 0u);
    EXPECT_LE(data, wav.size() - 44);
    EXPECT_NE(trace.find(" stage "), std::string::npos);
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_GT(data, (wav.size() - 44) / 2);  // plays up to near the end
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << err;
    EXPECT_EQ(err.rfind(std::string("starfold: stopped by ") + c.name + " at ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(data, wav.size() - 44);  // the header counts every sample
    EXPECT_NE(trace.find("exit " + std::to_string(128 + c.signal) + "\n"), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir.path() / "frames"))
      EXPECT_EQ(e.path().filename().string().rfind("frame_", 0), 0u) << e.path() << " left";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"err", "frames", "run.wav", "trace.txt"};
    if (capture) expected.insert(expected.begin() + 2, "run.mp4");
    EXPECT_EQ(names, expected);  // the capture made, no temporary left
  }
}

}  // namespace
}  // namespace sf
