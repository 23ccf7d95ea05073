// The window run's host without a window: seeks that the run's limits, a scripted end, a pause
// and the passes of a looping run must not lose. The test thread is the show's thread; the
// seek keys are asked for as the window's thread would, from the program's own loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/player/realtime_host.h"
#include "machine/runtime_error.h"
#include "support/temp_dir.h"

namespace sf::player {
namespace {

constexpr int64_t kMs = 1'000'000;

// A program of `passes` passes through the setup screen and stages "a" and "b" of `stage_ns`
// each; Escape prints "Break!" and ends it. `ask` is called at every retrace in real time.
struct TestShow {
  int passes = 1;
  int64_t stage_ns = 500 * kMs;
  int64_t shutdown_ms = 0;  // wall time the program takes after its end, before the exit event
  std::function<void(Machine&)> ask;

  int operator()(Host& host) const {
    Machine m(host);
    setMachine(&m);
    struct Unset {
      ~Unset() { setMachine(nullptr); }
    } unset;
    int code = 0;
    try {
      m.setKeyboardHandler([] {
        if (machine::machine().keyboardPort() != 0x01) return;
        machine::machine().consoleWrite("Break!\n");
        throw ProgramExit(0);
      });
      m.setMode(VideoMode::Mode13h);
      for (int pass = 0; pass < passes; ++pass) {
        m.event(ShowEvent::stageBegin("setup"));
        m.event(ShowEvent::stageEnd("setup"));
        for (const char* stage : {"a", "b"}) {
          m.event(ShowEvent::stageBegin(stage));
          const int64_t end = m.now() + stage_ns;
          while (m.now() < end) {
            m.vram()[0] = static_cast<uint8_t>(m.now() / kMs);
            m.waitRetrace();
            if (ask) ask(m);
          }
          m.event(ShowEvent::stageEnd(stage));
        }
      }
    } catch (const ProgramExit& e) {
      code = e.code();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(shutdown_ms));
    m.event(ShowEvent::exit(code));
    return code;
  }
};

// A host with its exchange and clock, and the run loop of a window run around the program.
struct HostRun {
  FrameExchange exchange;
  RunClock clock;
  RealTimeHost host;
  int seeks = 0;
  std::mutex mutex;
  std::vector<Refresh> seen;  // the refreshes outside replays (no pictures kept)

  explicit HostRun(const RealTimeHostConfig& config)
      : host(
            exchange, clock, [] {}, config) {
    host.setStageOrder("setup", {"a", "b"});
    host.setPictureObserver([this](const Refresh& r) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(r);
    });
  }
  // The window's side of a seek key.
  void seek(HostKey key) {
    {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      exchange.seek = key;
    }
    clock.interrupt();
  }
  int play(const TestShow& show) {
    clock.restartAt(0);
    for (;;) {
      try {
        return show(host);
      } catch (const SeekRestart&) {
        ++seeks;
        host.beginReplay();
      }
    }
  }
  // The first refresh seen after the seek (the one whose index does not follow the last).
  int64_t landedAtNs() {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 1; i < seen.size(); ++i)
      if (seen[i].index != seen[i - 1].index + 1) return seen[i].time_ns;
    return -1;
  }
};

std::vector<std::string> traceWords(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    const size_t what = line.find(' ', line.find(' ') + 1);
    words.push_back(line.substr(what + 1, line.find(' ', what + 1) - what - 1));
  }
  return words;
}

// The seeks of a looping run stay in the pass they are asked in: the second pass's stages are
// counted from its own setup screen. The run starts by a replay into the second pass (which
// begins at 1 s; its stage "b" at 1.5 s).
TEST(PlayerRealTimeHostTest, SeeksInALaterPassStayInIt) {
  const struct {
    const char* what;
    HostKey key;
    int64_t from_ns;  // where the run starts, in the second pass's stage "a"
    int64_t want_ns;  // the stage begin the seek lands at
  } cases[] = {
      {"next stage", HostKey::NextStage, 1'200 * kMs, 1'500 * kMs},
      {"back to the pass's start, not into the pass before", HostKey::Back, 1'200 * kMs,
       1'000 * kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostRun run({});
    TestShow show;
    show.passes = 2;
    bool asked = false;
    std::vector<std::string> shown_in_replay;  // the stages the overlay is given meanwhile
    show.ask = [&](Machine&) {
      if (run.host.replaying()) {
        std::lock_guard<std::mutex> lock(run.exchange.mutex);
        if (asked) shown_in_replay.push_back(run.exchange.stage);
        return;
      }
      if (asked) return;
      asked = true;
      run.seek(c.key);
    };
    run.host.beginReplayTo(c.from_ns);
    EXPECT_EQ(run.play(show), 0);
    EXPECT_EQ(run.seeks, 1);
    ASSERT_FALSE(shown_in_replay.empty());
    EXPECT_EQ(shown_in_replay, std::vector<std::string>(shown_in_replay.size(), "a"));
    const int64_t landed = run.landedAtNs();
    EXPECT_GE(landed, c.want_ns);
    EXPECT_LT(landed, c.want_ns + 100 * kMs);  // the stages end on refreshes
  }
}

// A forward seek past a scripted Escape: the program ends where the replay met it, and says so
// on the console and in the trace as it would have without the seek.
TEST(PlayerRealTimeHostTest, AProgramThatEndsInsideASeekSaysSo) {
  const testing::TempDir dir("player-host-end");
  RealTimeHostConfig config;
  config.trace_path = dir.file("run.trace");
  config.limits.keys = {{300 * kMs, 0x01}, {310 * kMs, 0x81}};
  HostRun run(config);
  TestShow show;
  show.stage_ns = 20'000 * kMs;
  bool asked = false;
  show.ask = [&](Machine&) {
    if (run.host.replaying() || asked) return;
    asked = true;
    run.seek(HostKey::Forward);
  };
  ::testing::internal::CaptureStdout();
  const int code = run.play(show);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.seeks, 1);
  EXPECT_EQ(said, "Break!\n");
  EXPECT_EQ(run.host.finish(), "");
  const std::vector<std::string> words = traceWords(config.trace_path);
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(words.end() - 2, words.end()),
            (std::vector<std::string>{"seek", "exit"}));
}

// --max-frames holds in a replay as in real time: the run ends with the last refresh it lets
// through handed over, not at the first refresh after the replay.
TEST(PlayerRealTimeHostTest, TheFrameLimitEndsAReplay) {
  RealTimeHostConfig config;
  config.limits.max_frames = 100;
  HostRun run(config);
  TestShow show;
  show.stage_ns = 3'000 * kMs;
  run.host.beginReplayTo(5'000 * kMs);
  EXPECT_EQ(run.play(show), 0);
  std::lock_guard<std::mutex> lock(run.mutex);
  ASSERT_FALSE(run.seen.empty());
  EXPECT_EQ(run.seen.back().index, 99u);
}

// A seek while paused: the replay still hands the target's picture over, and the run stays
// paused there until it is resumed.
TEST(PlayerRealTimeHostTest, APausedSeekShowsItsTarget) {
  RealTimeHostConfig config;
  config.limits.until_ns = 10'200 * kMs;
  HostRun run(config);
  TestShow show;
  show.stage_ns = 6'000 * kMs;
  bool asked = false;
  show.ask = [&](Machine&) {
    if (run.host.replaying() || asked) return;
    asked = true;
    run.seek(HostKey::Forward);
    run.clock.setPaused(true);
  };
  std::atomic<int64_t> shown_while_paused{-1};
  std::thread person([&] {
    for (int i = 0; i < 200 && shown_while_paused < 10'000 * kMs; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> lock(run.exchange.mutex);
      if (run.exchange.picture_valid) shown_while_paused = run.exchange.picture_time_ns;
    }
    run.clock.setPaused(false);
  });
  EXPECT_EQ(run.play(show), 0);
  person.join();
  EXPECT_GE(shown_while_paused, 10'000 * kMs);
  EXPECT_LT(shown_while_paused, 10'020 * kMs);
}

// The trace notes the music's order changes as a headless run does, "music <order> <row>",
// once for each, from the position the kit reports at the refreshes.
TEST(PlayerRealTimeHostTest, TheTraceNotesEveryOrderOfTheMusic) {
  const testing::TempDir dir("player-host-music");
  RealTimeHostConfig config;
  config.trace_path = dir.file("run.trace");
  std::atomic<int64_t> now{0};
  config.music_position = [&now](int& order, int& row) {
    order = static_cast<int>(now / (100 * kMs));
    row = 7;
    return true;
  };
  HostRun run(config);
  TestShow show;
  show.stage_ns = 150 * kMs;
  show.ask = [&](Machine& m) { now = m.now(); };
  EXPECT_EQ(run.play(show), 0);
  EXPECT_EQ(run.host.finish(), "");
  std::ifstream in(config.trace_path);
  std::vector<std::string> music;
  for (std::string line; std::getline(in, line);)
    if (line.find(" music ") != std::string::npos) music.push_back(line.substr(line.find("music")));
  EXPECT_EQ(music, (std::vector<std::string>{"music 0 7", "music 1 7", "music 2 7"}));
}

// The trace's exit is where the program stood last, as in a headless run: the time the sound
// kit takes to shut down after it is not machine time.
TEST(PlayerRealTimeHostTest, TheExitIsWhereTheProgramStopped) {
  const testing::TempDir dir("player-host-exit");
  RealTimeHostConfig config;
  config.trace_path = dir.file("run.trace");
  config.limits.until_ns = 200 * kMs;
  HostRun run(config);
  TestShow show;
  show.shutdown_ms = 30;
  EXPECT_EQ(run.play(show), 0);
  EXPECT_EQ(run.host.finish(), "");
  std::ifstream in(config.trace_path);
  std::string last, line;
  while (std::getline(in, line)) last = line;
  EXPECT_NE(last.find(" 200000 exit 0"), std::string::npos) << last;
}

}  // namespace
}  // namespace sf::player
