// Run set-up in-process: every way out of a program becomes an exit code, a stderr line where
// one is due, text mode after an error and a last trace line "exit <code>"; headless runs with
// their outputs and frame sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run.h"
#include "hosts/output/frame_files.h"
#include "hosts/picture/refresh_hash.h"
#include "hosts/shared/key_script.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;
using machine::Machine;
using machine::VideoMode;

// A host that keeps what the run set-up tells it.
class SpyHost : public machine::Host {
 public:
  int64_t now() override { return now_; }
  void sleepUntil(int64_t t) override { now_ = std::max(now_, t); }
  void refresh(const machine::Refresh&) override {}
  void pollKeys(int64_t, std::vector<machine::KeyEvent>&) override {}
  void modeChanged(VideoMode m) override { modes.push_back(m); }
  void console(std::string_view) override {}
  void event(uint32_t, int64_t, const machine::ShowEvent& e) override {
    events.push_back(machine::EventText(e));
  }

  std::vector<VideoMode> modes;
  std::vector<std::string> events;

 private:
  int64_t now_ = 0;
};

std::vector<std::string> readLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

fs::path freshDir(const std::string& name) {
  // The process id keeps apart test runs that share the machine's temp directory.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("cli_run_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(CliRunTest, EveryWayOutGivesItsCodeAndTraceLine) {
  const struct {
    const char* name;
    std::function<void()> program;
    int code;
    std::string stderr_text;
    bool text_mode_after;
  } cases[] = {
      {"returns", [] {}, 0, "", false},
      {"orderly end", [] { throw ProgramExit(0); }, 0, "", false},
      {"orderly end with a code", [] { throw ProgramExit(7); }, 7, "", false},
      {"run-time error", [] { throw RuntimeError(kFileNotFound, "cannot open starfold.dat"); }, 2,
       "Runtime error 2: cannot open starfold.dat\n", true},
      {"division by zero", [] { throw RuntimeError(kDivisionByZero, "division by zero"); }, 200,
       "Runtime error 200: division by zero\n", true},
      {"host failure", [] { throw std::runtime_error("cannot write x.png"); }, 1,
       "starfold: cannot write x.png\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpyHost host;
    ::testing::internal::CaptureStderr();
    const int code = RunOnMachine(host, [&] {
      machine::machine().setMode(VideoMode::Mode13h);
      c.program();
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(code, c.code);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back(), "exit " + std::to_string(c.code));
    EXPECT_EQ(host.events.size(), 1u);
    const std::vector<VideoMode> modes =
        c.text_mode_after ? std::vector<VideoMode>{VideoMode::Mode13h, VideoMode::Text}
                          : std::vector<VideoMode>{VideoMode::Mode13h};
    EXPECT_EQ(host.modes, modes);
  }
}

// Draws a moving pattern for ever, tracing its start.
void drawForever() {
  Machine& m = machine::machine();
  m.setMode(VideoMode::Mode13h);
  m.event(machine::ShowEvent::stageBegin("pattern"));
  for (uint8_t frame = 0;; ++frame) {
    m.vram()[frame * 251u % machine::kPageSize] = frame;
    m.setDac(frame, frame, 63 - (frame & 63), 7);
    m.waitRetrace();
  }
}

TEST(CliRunTest, HeadlessLimitEndsWithCodeZeroAndTheExitLineLast) {
  const fs::path dir = freshDir("limit");
  headless::HeadlessConfig config;
  config.trace_path = (dir / "run.trace").string();
  config.dump_path = (dir / "run.dump").string();
  hosts::RunLimits limits;
  limits.max_frames = 5;
  uint32_t frames = 0;
  EXPECT_EQ(
      RunHeadlessProgram(config, limits, drawForever, [&](const machine::Refresh&) { ++frames; }),
      0);
  EXPECT_EQ(frames, 5u);
  EXPECT_EQ(fs::file_size(config.dump_path), 5 * output::kDumpRecordSize);
  EXPECT_EQ(readLines(config.trace_path),
            (std::vector<std::string>{"0 0 stage pattern begin", "4 57072 exit 0"}));
}

TEST(CliRunTest, HeadlessRunsRepeatFrameForFrame) {
  auto hashRun = [] {
    hosts::RunLimits limits;
    limits.until_ns = 2'000'000'000;
    uint64_t h = picture::kRefreshHashStart;  // over every recorded frame
    int code = RunHeadlessProgram({}, limits, drawForever, [&](const machine::Refresh& r) {
      h = picture::hashRefresh(r, h);
    });
    EXPECT_EQ(code, 0);
    return h;
  };
  EXPECT_EQ(hashRun(), hashRun());
}

TEST(CliRunTest, OutputsThatFailGiveCodeOne) {
  const fs::path dir = freshDir("fail");
  headless::HeadlessConfig cannot_open;
  cannot_open.trace_path = (dir / "missing" / "run.trace").string();
  bool ran = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunHeadlessProgram(cannot_open, {}, [&] { ran = true; }), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran);
  EXPECT_EQ(err.rfind("starfold: cannot create " + cannot_open.trace_path, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1);

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  headless::HeadlessConfig full;
  full.dump_path = "/dev/full";
  hosts::RunLimits three_frames;
  three_frames.max_frames = 3;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunHeadlessProgram(full, three_frames, drawForever), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("starfold: cannot write /dev/full", 0),
            0u);
  // A program's own error code and its line are kept; the trace that fails after them (at the
  // exit line) is no second line.
  full.dump_path.clear();
  full.trace_path = "/dev/full";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunHeadlessProgram(full, {},
                               [] {
                                 Machine& m = machine::machine();
                                 m.setMode(VideoMode::Mode13h);
                                 for (int i = 0; i < 3; ++i) m.waitRetrace();
                                 throw RuntimeError(kHeapExhausted, "heap exhausted");
                               }),
            203);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 203: heap exhausted\n");
}

// A stage run alone ends on its closing picture: one refresh passes after its last writes, so
// the dump's last record holds them and the exit line stands one refresh after the stage's end.
TEST(CliRunTest, AStageRunAloneDumpsItsClosingPicture) {
  const struct {
    const char* stage;
    uint8_t level;  // every DAC component of the last record
  } cases[] = {{"voxel", 0}, {"torus", 63}};
  machine::dataFileOverride() = STARFOLD_DATA;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    const fs::path dir = freshDir(std::string("closing_") + c.stage);
    HeadlessOptions o;
    o.stage = c.stage;
    o.outputs.dump_path = (dir / "run.dump").string();
    o.outputs.trace_path = (dir / "run.trace").string();
    o.limits.keys = RunKeys(std::nullopt, true, {});
    ASSERT_EQ(RunHeadless(o), 0);
    std::ifstream dump(o.outputs.dump_path, std::ios::binary);
    dump.seekg(-static_cast<std::streamoff>(output::kDumpRecordSize), std::ios::end);
    std::vector<char> last(output::kDumpRecordSize);
    ASSERT_TRUE(dump.read(last.data(), static_cast<std::streamsize>(last.size())));
    for (int i = 0; i < machine::kDacSize; ++i)
      ASSERT_EQ(static_cast<uint8_t>(last[16 + i]), c.level) << "DAC byte " << i;
    // "<index> <us> <event>": the exit comes one refresh after the stage's end.
    const std::vector<std::string> lines = readLines(o.outputs.trace_path);
    auto indexOf = [&](const std::string& event) {
      for (const std::string& l : lines)
        if (l.size() > event.size() && l.compare(l.size() - event.size(), event.size(), event) == 0)
          return std::stol(l);
      return -1L;
    };
    EXPECT_EQ(indexOf(std::string("stage ") + c.stage + " end") + 1, indexOf("exit 0"));
    fs::remove_all(dir);
  }
  machine::dataFileOverride().clear();
}

}  // namespace
}  // namespace sf::app
