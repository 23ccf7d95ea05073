// The window as a player: pause, seeks and the volume keys, under a real window (CI runs them
// under Xvfb; each test skips without a display). The keys are typed as SDL events, as a
// person's would come.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/run.h"
#include "app/show_checkpoints.h"
#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/sdl/audio.h"
#include "hosts/sdl/key_bindings.h"
#include "hosts/sdl/realtime.h"
#include "hosts/sdl/window.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "support/sdl_keys.h"
#include "support/temp_dir.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs
namespace {

using Clock = std::chrono::steady_clock;

// The test program keeps one connection to the display for its whole run (the environment in
// sdl_realtime_test.cpp, in this same program).

using sf::testing::PressKey;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// --- Pause -------------------------------------------------------------------------------------

struct TickSeen {
  int64_t machine_ns;
  Clock::time_point wall;
};
std::mutex ticks_mutex;
std::vector<TickSeen> ticks;
void recordTick() {
  std::lock_guard<std::mutex> lock(ticks_mutex);
  ticks.push_back({machine::machine().now(), Clock::now()});
}
size_t tickCount() {
  std::lock_guard<std::mutex> lock(ticks_mutex);
  return ticks.size();
}
std::vector<uint8_t> keys_seen;
void recordKey() { keys_seen.push_back(machine::machine().keyboardPort()); }

// Pause stops the machine clock: no tick comes while it lasts, and after it the ticks go on
// one period after the last, as if no time had passed; the show never sees the key.
TEST(SdlPlayerTest, PauseStopsTheMachineClockAndResumeGoesOnWhereItStopped) {
  ticks.clear();
  keys_seen.clear();
  constexpr uint32_t kDivisor = kPitFrequency / 70;
  constexpr int64_t kPeriodNs = int64_t{kDivisor} * 1'000'000'000 / kPitFrequency;
  size_t before = 0, after = 0;
  RealTimeOptions options;
  options.scale = 1;
  try {
    runRealTime(options, {}, [&](Host& host) {
      Machine m(host);
      setMachine(&m);
      m.setMode(VideoMode::Mode13h);
      m.setKeyboardHandler(recordKey);
      m.setTimer(recordTick, kDivisor);
      std::thread person([&] {
        sleepMs(300);
        PressKey(SDL_SCANCODE_PAUSE);
        sleepMs(100);  // the key is taken
        before = tickCount();
        sleepMs(400);
        after = tickCount();
        PressKey(SDL_SCANCODE_SPACE);
      });
      while (m.now() < 1'000'000'000) m.waitRetrace();
      person.join();
      setMachine(nullptr);
      return 0;
    });
  } catch (const RealTimeError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_EQ(before, after) << "ticks came while paused";
  EXPECT_TRUE(keys_seen.empty());
  ASSERT_GE(ticks.size(), 20u);
  // One gap in wall time of about the pause, none in machine time (the handler sees the
  // machine time it runs at, a little after the tick's own).
  int64_t longest_wall_gap = 0, machine_gap_there = 0;
  for (size_t i = 1; i < ticks.size(); ++i) {
    const int64_t wall_gap =
        std::chrono::duration_cast<std::chrono::nanoseconds>(ticks[i].wall - ticks[i - 1].wall)
            .count();
    if (wall_gap > longest_wall_gap) {
      longest_wall_gap = wall_gap;
      machine_gap_there = ticks[i].machine_ns - ticks[i - 1].machine_ns;
    }
  }
  EXPECT_GE(longest_wall_gap, 400'000'000);
  EXPECT_LT(machine_gap_there, 3 * kPeriodNs);
}

// A counting source on SDL's dummy audio driver: paused, the sink asks for nothing and the
// frame heard (from which the music position comes) stands still; resumed, both go on.
class CountingSource : public AudioSource {
 public:
  void render(int16_t* out, size_t frames) override {
    std::memset(out, 0, frames * 4);
    rendered += frames;
  }
  std::atomic<size_t> rendered{0};
};

TEST(SdlPlayerTest, PausedAudioRendersNothingAndTheFrameHeardStandsStill) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudioSink sink;
  std::string error;
  ASSERT_TRUE(sink.open(AudioFormat{44100, 2, 16}, error)) << error;
  CountingSource source;
  sink.start(&source);
  sleepMs(150);
  ASSERT_GT(source.rendered.load(), 0u);
  sink.setPaused(true);
  sleepMs(50);
  const size_t rendered = source.rendered;
  const int64_t heard = sink.heardFrames();
  sleepMs(300);
  EXPECT_EQ(source.rendered.load(), rendered);
  EXPECT_EQ(sink.heardFrames(), heard);
  sink.setPaused(false);
  sleepMs(150);
  EXPECT_GT(source.rendered.load(), rendered);
  EXPECT_GT(sink.heardFrames(), heard);
  // Where the pause stopped it, not as if the pause had been played.
  EXPECT_LT(sink.heardFrames(), heard + 44100 * 3 / 10);
  sink.close();
}

// A device whose own clock runs fast or slow (SDL's dummy and disk drivers pace their
// callbacks by sleeps) is kept in step with the monotonic clock: what the source is asked for,
// from which the music's position and the show's timing come, follows the wall time.
TEST(SdlPlayerTest, TheSourceIsAskedForAsMuchAsTheWallClockPlays) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudioSink sink;
  std::string error;
  ASSERT_TRUE(sink.open(AudioFormat{44100, 2, 16}, error)) << error;
  CountingSource source;
  const auto began = Clock::now();
  sink.start(&source);
  sleepMs(4000);
  const size_t rendered = source.rendered;
  const double wall_s = std::chrono::duration<double>(Clock::now() - began).count();
  // Ahead by the sink's margin (50 ms) at most, behind by no more than a few buffers: the
  // dummy driver alone asks for some 4 % more, 0.17 s over the 4 s.
  const double buffers_s = 4.0 * sink.bufferFrames() / 44100;
  sink.close();
  const double played_s = static_cast<double>(rendered) / 44100;
  EXPECT_LT(played_s, wall_s + 0.1 + buffers_s) << sink.driverName();
  EXPECT_GT(played_s, wall_s - 0.1 - buffers_s) << sink.driverName();
}

// A seek's replay keeps the device it had through every close and open of the program it
// replays, a looping run's later passes included, and lets go of it once back in real time
// only if the replay did not open it again.
int64_t replayClock(void*) { return 0; }

TEST(SdlPlayerTest, AReplayKeepsTheAudioDeviceThroughEveryPass) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const AudioFormat format{44100, 2, 16};
  std::string error;
  SdlAudioSink sink;
  ASSERT_TRUE(sink.open(format, error)) << error;
  const uint32_t device = sink.deviceId();
  ASSERT_NE(device, 0u);
  sink.keepOpenForReplay();
  sink.close();
  sink.beginReplay(&replayClock, nullptr);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(sink.open(format, error)) << error;
    EXPECT_EQ(sink.deviceId(), device);
    sink.close();
    EXPECT_EQ(sink.deviceId(), device) << "closed in the replay";
  }
  ASSERT_TRUE(sink.open(format, error)) << error;
  sink.endReplay();
  EXPECT_EQ(sink.deviceId(), device);
  sink.close();
  EXPECT_EQ(sink.deviceId(), 0u);
}

// The player's volume and mute act after the emulated device, on what the audio device
// plays: SDL's disk audio driver writes that to a file.
class ConstantSource : public AudioSource {
 public:
  void render(int16_t* out, size_t frames) override { std::fill_n(out, frames * 2, 8000); }
};

TEST(SdlPlayerTest, VolumeAndMuteScaleWhatTheDevicePlays) {
  const testing::TempDir dir("sdl-player-gain");
  const std::string file = dir.file("gain.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  for (const float gain : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(gain);
    {
      SdlAudioSink sink;
      std::string error;
      ASSERT_TRUE(sink.open(AudioFormat{44100, 2, 16}, error)) << error;
      if (sink.silent()) GTEST_SKIP() << "SDL has no disk audio driver here";
      sink.setGain(gain);
      ConstantSource source;
      sink.start(&source);
      sleepMs(100);
      sink.close();
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 1000u);
    // Every sample is the source's level times the gain, or the silence the sink plays before
    // its source starts and while the device runs ahead of the wall clock (as it may on a busy
    // machine); most are the source's.
    const auto level = static_cast<int16_t>(8000 * gain);
    size_t at_level = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_TRUE(samples[i] == level || samples[i] == 0) << i << ": " << samples[i];
      at_level += samples[i] == level ? 1 : 0;
    }
    EXPECT_GT(at_level, samples.size() / 2);
  }
  unsetenv("SDL_DISKAUDIOFILE");
}

// --- The window's cost -----------------------------------------------------------------------

// A trace's lines as their first words: "INDEX US WHAT NAME WHEN" (stage and seek lines).
struct TraceWords {
  uint32_t index = 0;
  int64_t us = 0;
  std::string what, name, when;
};

std::vector<TraceWords> readTrace(const std::string& path) {
  std::vector<TraceWords> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    TraceWords& w = lines.emplace_back();
    words >> w.index >> w.us >> w.what >> w.name >> w.when;
  }
  return lines;
}

// The end of a run a person thread watched: tells the thread the run is gone, waits for it,
// and takes the picture observer away.
void letGo(std::thread& person, std::atomic<bool>& gone) {
  gone = true;
  person.join();
  setPictureObserverForTesting({});
}

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The window as it opens by itself: where the only GL is a software rasteriser (as under
// Xvfb) it scales on the CPU straight into the window's surface, and the look at the GL
// leaves none of the rasteriser's threads behind.
TEST(SdlPlayerTest, TheWindowLeavesNoRendererThreadsBehind) {
  const size_t before = threadCount();
  std::string renderer;
  try {
    Window window(RealTimeOptions{});
    renderer = window.rendererName();
  } catch (const RealTimeError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_LE(threadCount(), before + 1) << renderer;
}

// A minimised window presents nothing: the show goes on, its pictures are not drawn and do not
// wake the window.
TEST(SdlPlayerTest, AMinimisedWindowPresentsNothing) {
  RealTimeOptions options;
  options.scale = 1;
  RealTimeStats stats;
  try {
    runRealTime(
        options, {},
        [&](Host& host) {
          Machine m(host);
          setMachine(&m);
          m.setMode(VideoMode::Mode13h);
          bool minimised = false;
          while (m.now() < 600'000'000) {
            m.vram()[0] = static_cast<uint8_t>(m.now() / 1'000'000);
            m.waitRetrace();
            if (!minimised && m.now() > 100'000'000) {
              minimised = true;
              // As the window system tells it, to the run's window (the only one open).
              for (uint32_t id = 1; id < 256; ++id) {
                if (SDL_GetWindowFromID(id) == nullptr) continue;
                SDL_Event e{};
                e.type = SDL_WINDOWEVENT;
                e.window.event = SDL_WINDOWEVENT_MINIMIZED;
                e.window.windowID = id;
                SDL_PushEvent(&e);
              }
            }
          }
          setMachine(nullptr);
          return 0;
        },
        &stats);
  } catch (const RealTimeError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_GT(stats.frames_changed, 30u);
  EXPECT_LT(stats.frames_presented, 15u);
  // Nor is the window woken for the pictures it does not show.
  EXPECT_LT(stats.wakes, 15u);
}

// --- Seeks -------------------------------------------------------------------------------------

struct Picture {
  uint32_t index = 0;
  std::array<uint8_t, kPageSize> vram{};
  std::array<uint8_t, kDacSize> dac{};
};

// A seek replays the show and carries on at the target: the first picture after each seek is
// the headless run's picture of the same refresh. The choice on the setup screen is typed by
// script: no sound, or the Sound Blaster 16 on SDL's dummy audio driver, whose music the
// replay renders on the show thread and the device then plays on from there.
class SdlSeekTest : public ::testing::TestWithParam<int16_t> {};

TEST_P(SdlSeekTest, TheFirstPictureAfterASeekIsTheHeadlessPictureOfThatMoment) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  machine::dataFileOverride() = STARFOLD_DATA;
  const std::array<int16_t, 4> silent{GetParam(), 0, 0, 0};
  RealTimeOptions options;
  options.scale = 1;
  hosts::RunLimits limits;
  limits.keys = app::RunKeys(silent, false, {});
  options.setup_stage = std::string(kSetupStageName);
  options.stages = StageNames();
  const testing::TempDir dir("sdl-player-seek");
  const std::string window_trace = dir.file("window.trace");
  options.trace_path = window_trace;

  // Each seek, and the first picture after it (one whose index does not follow the last).
  const std::vector<SDL_Scancode> seeks = {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_PERIOD,
                                           SDL_SCANCODE_COMMA, SDL_SCANCODE_PAGEUP};
  std::mutex mutex;
  std::vector<Picture> after;
  std::atomic<int64_t> last_time{0};
  uint32_t last_index = 0;
  bool waiting = false;
  setPictureObserverForTesting([&](const Refresh& r) {
    last_time = r.time_ns;
    std::lock_guard<std::mutex> lock(mutex);
    if (waiting && r.index != last_index + 1) {
      Picture p;
      p.index = r.index;
      std::memcpy(p.vram.data(), r.vram, kPageSize);
      std::memcpy(p.dac.data(), r.dac, kDacSize);
      after.push_back(p);
      waiting = false;
    }
    last_index = r.index;
  });
  // The person: waits for the intro to run, then seeks, each time once the picture came.
  std::atomic<bool> gone{false};
  std::thread person([&] {
    while (last_time < 4'000'000'000 && !gone) sleepMs(20);
    for (SDL_Scancode sc : seeks) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        waiting = true;
      }
      PressKey(sc);
      // Up to 30 s for the replay: a sanitizer build replays several times slower.
      for (int i = 0; i < 3000 && !gone; ++i) {
        sleepMs(10);
        std::lock_guard<std::mutex> lock(mutex);
        if (!waiting) break;
      }
      sleepMs(200);
    }
    PressKey(SDL_SCANCODE_ESCAPE);
  });
  RealTimeStats stats;
  std::optional<int> code;
  // The seeks go on from the show's checkpoints, as the program's do (kept silent and with a
  // sound device alike).
  app::ShowCheckpointStore checkpoints(false);
  options.checkpoints = &checkpoints;
  try {
    code = runRealTime(
        options, limits,
        [&](Host& host) { return app::RunOnMachine(host, app::ShowProgram(""), {}, &checkpoints); },
        &stats);
  } catch (const RealTimeError& e) {
    letGo(person, gone);
    GTEST_SKIP() << e.what();
  }
  letGo(person, gone);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stats.seeks, seeks.size());
  // Silent, every seek went on from a stage's begin: none replayed more than the stage it
  // landed in (the title runs about 25 s); with sound each replayed from the program's start.
  if (GetParam() == kNoSoundRow) {
    EXPECT_LT(stats.replayed_refreshes, seeks.size() * 26 * 70) << stats.replayed_refreshes;
  }
  ASSERT_EQ(after.size(), seeks.size());

  // The same run headless, recording the refreshes seen after the seeks.
  std::vector<Picture> headless(after.size());
  headless::HeadlessConfig config;
  hosts::RunLimits headless_limits;
  headless_limits.keys = app::RunKeys(silent, true, {});
  const std::string trace = dir.file("headless.trace");
  config.trace_path = trace;
  headless_limits.until_ns = 0;
  for (const Picture& p : after)
    headless_limits.until_ns =
        std::max(*headless_limits.until_ns, Machine::refreshTime(p.index + 2));
  app::RunHeadlessProgram(config, headless_limits, app::ShowProgram(""), [&](const Refresh& r) {
    for (size_t i = 0; i < after.size(); ++i)
      if (r.index == after[i].index) {
        headless[i].index = r.index;
        std::memcpy(headless[i].vram.data(), r.vram, kPageSize);
        std::memcpy(headless[i].dac.data(), r.dac, kDacSize);
      }
  });
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("seek " + std::to_string(i) + " to refresh " + std::to_string(after[i].index));
    EXPECT_EQ(headless[i].index, after[i].index);
    EXPECT_TRUE(headless[i].vram == after[i].vram);
    EXPECT_TRUE(headless[i].dac == after[i].dac);
  }
  // Page Down went from the intro to the title; the period 10 s on from there (the seeks
  // follow each other some 0.3 s apart), the comma 10 s back into the title, and Page Up, in
  // the title's first seconds, to the intro's start.
  std::map<std::string, uint32_t> begins;  // refresh index of each stage's begin
  for (const TraceWords& w : readTrace(trace))
    if (w.what == "stage" && w.when == "begin") begins[w.name] = w.index;
  ASSERT_TRUE(begins.count("title") && begins.count("intro"));
  // The first refresh after the stage's begin.
  EXPECT_GT(after[0].index, begins["title"]);
  EXPECT_LT(after[0].index, begins["title"] + 3);
  const int64_t title_ns = Machine::refreshTime(begins["title"]);
  const int64_t forward_ns = Machine::refreshTime(after[1].index) - title_ns;
  EXPECT_GT(forward_ns, 10'000'000'000);
  EXPECT_LT(forward_ns, 12'000'000'000);
  const int64_t back_ns = Machine::refreshTime(after[2].index) - title_ns;
  EXPECT_GT(back_ns, 0);
  EXPECT_LT(back_ns, forward_ns - 9'000'000'000);
  // Page Up came in the title's first seconds (unless the machine was very slow to press it).
  if (back_ns < 2'500'000'000) {
    EXPECT_GT(after[3].index, begins["intro"]);
    EXPECT_LT(after[3].index, begins["intro"] + 3);
  }
  // The window's trace notes each seek where it landed, and the replays' events not again.
  std::ifstream window_in(window_trace);
  std::vector<std::string> noted;
  for (std::string line; std::getline(window_in, line);) {
    std::istringstream words(line);
    uint32_t index = 0;
    int64_t us = 0;
    std::string what, name, when;
    words >> index >> us >> what >> name >> when;
    if (what == "seek") noted.push_back("seek");
    if (what == "stage" && when == "begin") noted.push_back(name);
  }
  ASSERT_GE(noted.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(noted.begin(), noted.begin() + 7),
            (std::vector<std::string>{"setup", "intro", "seek", "title", "seek", "seek", "seek"}));
  machine::dataFileOverride().clear();
}

// The seek bar and the chapter keys, on a program of three stages of 1.5 s each after a short
// setup screen, each refresh's picture a different one. Paused in the second stage, a click at
// the middle of the bar (a window of 320 x 240: the track runs from x 4 to 316 along the bottom
// 30 rows) seeks to half the time the pass has shown, and the key 3 to the third stage's start;
// the window's trace notes each seek where it landed.
TEST(SdlSeekBarTest, AClickSeeksToTheTimeUnderThePointerAndADigitToItsStage) {
  RealTimeOptions options;
  options.scale = 1;
  options.setup_stage = "setup";
  options.stages = {"one", "two", "three"};
  const testing::TempDir dir("sdl-seek-bar");
  const std::string trace = dir.file("window.trace");
  options.trace_path = trace;
  const std::function<void()> program = [] {
    Machine& m = machine::machine();
    m.event(ShowEvent::stageBegin("setup"));
    m.delay(100);
    m.event(ShowEvent::stageEnd("setup"));
    m.setMode(VideoMode::Mode13h);
    for (const char* name : {"one", "two", "three"}) {
      m.event(ShowEvent::stageBegin(name));
      const int64_t end = m.now() + 1'500'000'000;
      for (uint8_t i = 0; m.now() < end; ++i) {
        std::memset(m.vram(), i, kPageSize);
        m.noteVideoWrite();
        m.waitRetrace();
      }
      m.event(ShowEvent::stageEnd(name));
    }
  };
  std::atomic<int64_t> last_time{0};
  setPictureObserverForTesting([&](const Refresh& r) { last_time = r.time_ns; });
  std::atomic<bool> gone{false};
  int64_t paused_at = 0;  // the time of the picture the bar showed when clicked
  std::thread person([&] {
    while (last_time < 2'100'000'000 && !gone) sleepMs(10);
    PressKey(SDL_SCANCODE_SPACE);
    sleepMs(300);
    paused_at = last_time;
    uint32_t id = 0;
    for (uint32_t i = 1; i < 64 && id == 0; ++i)
      if (SDL_GetWindowFromID(i) != nullptr) id = i;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 160;
    e.motion.y = 225;
    e.motion.xrel = 1;
    SDL_PushEvent(&e);
    sleepMs(200);  // the bar comes up
    for (const bool down : {true, false}) {
      SDL_Event b{};
      b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      b.button.windowID = id;
      b.button.button = SDL_BUTTON_LEFT;
      b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      b.button.clicks = 1;
      b.button.x = 160;
      b.button.y = 225;
      SDL_PushEvent(&b);
    }
    sleepMs(500);
    PressKey(SDL_SCANCODE_3);
  });
  RealTimeStats stats;
  std::optional<int> code;
  try {
    code = runRealTime(
        options, {}, [&](Host& host) { return app::RunOnMachine(host, program); }, &stats);
  } catch (const RealTimeError& e) {
    letGo(person, gone);
    GTEST_SKIP() << e.what();
  }
  letGo(person, gone);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stats.seeks, 2u);
  EXPECT_GT(stats.bar_presents, 0u);
  std::map<std::string, int64_t> begins;  // us
  std::vector<int64_t> seeks;
  for (const TraceWords& w : readTrace(trace)) {
    if (w.what == "seek") seeks.push_back(w.us);
    if (w.what == "stage" && w.when == "begin" && !begins.count(w.name)) begins[w.name] = w.us;
  }
  ASSERT_TRUE(begins.count("one") && begins.count("three"));
  ASSERT_EQ(seeks.size(), 2u);
  const int64_t show_ns = begins["one"] * 1000;
  ASSERT_GT(paused_at, show_ns);
  EXPECT_EQ(seeks[0], (show_ns + (paused_at - show_ns) * 156 / 312) / 1000);
  EXPECT_EQ(seeks[1], begins["three"]);
}

INSTANTIATE_TEST_SUITE_P(Sound, SdlSeekTest, ::testing::Values(kNoSoundRow, int16_t{4}),
                         [](const auto& p) { return p.param == kNoSoundRow ? "none" : "sb16"; });

}  // namespace
}  // namespace sf::sdl
