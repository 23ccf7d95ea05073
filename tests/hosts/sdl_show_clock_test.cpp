// The real-time clock over the show: the silent show in a window (no audio output, so the
// music runs on the machine clock) against its headless twin. Every stage begins where the
// headless run has it, later only by the wall time the set-ups before it really took (a set-up
// runs before the stage first waits, so the clock cannot be kept meanwhile). Needs a display
// (CI runs it under Xvfb) and skips without one.
//
// The run covers the show's first STARFOLD_CLOCK_TEST_SECONDS seconds (default 56: setup,
// intro, title, tunnel and the torus's start); 187 takes it to the end scroller.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "driver/setup.h"
#include "hosts/sdl/realtime.h"
#include "machine/host_files.h"
#include "support/temp_dir.h"

namespace sf::sdl {
namespace {

struct StageBegin {
  std::string stage;
  int64_t us = 0;
};

std::vector<StageBegin> stageBegins(const std::string& path) {
  std::vector<StageBegin> begins;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    uint64_t refresh = 0;
    int64_t us = 0;
    std::string kind, name, what;
    words >> refresh >> us >> kind >> name >> what;
    if (kind == "stage" && what == "begin") begins.push_back({name, us});
  }
  return begins;
}

int64_t testSeconds() {
  const char* s = std::getenv("STARFOLD_CLOCK_TEST_SECONDS");
  const int64_t n = s != nullptr ? std::atoll(s) : 0;
  return n > 0 ? n : 56;
}

TEST(SdlShowClockTest, TheSilentShowKeepsTheHeadlessTimesBarItsSetUps) {
  sf::testing::TempDir dir("starfold-clock");
  const std::string headless_trace = dir.file("headless.trace");
  const std::string window_trace = dir.file("window.trace");
  const int64_t until_ns = testSeconds() * 1'000'000'000;
  const std::array<int16_t, 4> sb16 = {4, 0, 0, 0};
  machine::dataFileOverride() = STARFOLD_DATA;

  app::HeadlessOptions h;
  h.outputs.trace_path = headless_trace;
  h.limits.keys = app::RunKeys(sb16, true, {});
  h.limits.until_ns = until_ns;
  h.outputs.console = nullptr;
  ASSERT_EQ(app::RunHeadless(h), 0);

  setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);  // no audio output: silent
  RealTimeOptions w;
  w.scale = 1;
  hosts::RunLimits w_limits;
  w_limits.keys = app::RunKeys(sb16, false, {});
  w_limits.until_ns = until_ns;
  w.trace_path = window_trace;
  RealTimeStats stats;
  const std::function<void()> show = app::ShowProgram("");
  ::testing::internal::CaptureStdout();
  try {
    ASSERT_EQ(runRealTime(
                  w, w_limits, [&](machine::Host& host) { return app::RunOnMachine(host, show); },
                  &stats),
              0);
  } catch (const RealTimeError& e) {
    ::testing::internal::GetCapturedStdout();
    machine::dataFileOverride().clear();
    GTEST_SKIP() << e.what();
  }
  ::testing::internal::GetCapturedStdout();
  machine::dataFileOverride().clear();
  unsetenv("SDL_AUDIODRIVER");

  const std::vector<StageBegin> headless = stageBegins(headless_trace);
  const std::vector<StageBegin> window = stageBegins(window_trace);
  ASSERT_GE(headless.size(), 4u);
  ASSERT_EQ(window.size(), headless.size());
  ASSERT_EQ(stats.stage_setups.size(), window.size());
  int64_t setups_us = 0;  // the set-ups of the stages before
  for (size_t i = 0; i < window.size(); ++i) {
    SCOPED_TRACE(window[i].stage);
    ASSERT_EQ(window[i].stage, headless[i].stage);
    ASSERT_EQ(stats.stage_setups[i].stage, window[i].stage);
    const int64_t late_us = window[i].us - headless[i].us;
    EXPECT_GE(late_us, -30'000);
    EXPECT_LE(late_us, setups_us + 30'000) << "set-ups before it: " << setups_us << " us";
    const int64_t setup_us = stats.stage_setups[i].ns / 1000;
    RecordProperty("setup_us_" + window[i].stage, static_cast<int>(setup_us));
    RecordProperty("late_us_" + window[i].stage, static_cast<int>(late_us));
    std::printf("%-8s begins %10.3f s headless, %+8.3f ms in the window; set-up %8.3f ms\n",
                window[i].stage.c_str(), headless[i].us / 1e6, late_us / 1e3, setup_us / 1e3);
    setups_us += setup_us;
  }
}

}  // namespace
}  // namespace sf::sdl
