// Real time: the SDL audio device pulls the kit's samples on its own thread, and the position
// the kit reports is the one at the machine's time, as in a headless run. Runs on SDL's dummy
// audio driver, which paces itself like a device where none exists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "hosts/sdl/audio.h"
#include "hosts/sdl/realtime.h"
#include "kit_fixture.h"

namespace sf::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

class RealTimeAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  KitTempDir dir;
  std::string archive = WriteKitArchive(dir);
};

// Steps machine time by 7 ms every 5 ms of wall time for about `seconds`; the position after
// every step.
std::vector<std::pair<int, int>> StepFor(machine::Machine& m, double seconds) {
  const Clock::time_point t0 = Clock::now();
  std::vector<std::pair<int, int>> seen;
  while (SecondsSince(t0) < seconds) {
    m.delay(7);
    seen.emplace_back(MusicOrder(255), MusicRow());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seen;
}

TEST_F(RealTimeAudioTest, ThePositionIsTheMachineTimesWhileTheDevicePlays) {
  std::vector<std::pair<int, int>> seen;
  {
    sdl::SdlAudioSink sink;
    SoundMachine m(&sink);
    StartKit(archive, "sb16.mse");
    ASSERT_EQ(sink.bufferFrames(), 512);
    EXPECT_LE(sink.latencyNs(), 50'000'000);
    seen = StepFor(m.machine, 1.2);
    EXPECT_GT(sink.callbacks(), 50u);
    StopMusic();
    StopOutput();
    const uint64_t callbacks = sink.callbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.callbacks(), callbacks) << "rendering after StopOutput";
    UnloadModule();
    FreeMSE();
    EXPECT_EQ(sink.bufferFrames(), 0);  // closed
    RecordProperty("audio_driver", sink.driverName());
  }
  // The same machine times in virtual time: the same positions, whatever the device played.
  ASSERT_GT(seen.size(), 100u);
  RecordingSink file;
  SoundMachine m(&file);
  StartKit(archive, "sb16.mse");
  for (const auto& at : seen) {
    m.machine.delay(7);
    ASSERT_EQ(std::make_pair(static_cast<int>(MusicOrder(255)), static_cast<int>(MusicRow())), at);
  }
  EXPECT_GT(seen.back().first * 64 + seen.back().second, 100);
}

// The whole real-time run: the window's thread, the show's thread and SDL's audio thread.
TEST_F(RealTimeAudioTest, MusicPlaysWithThePictureInARealTimeRun) {
  int rows = -1;
  double elapsed = 0;
  int64_t latency = -1;
  try {
    sdl::RealTimeOptions options;
    options.scale = 1;
    sdl::runRealTime(options, {}, [&](machine::Host& host) {
      machine::Machine machine(host);
      machine::setMachine(&machine);
      machine.setMode(machine::VideoMode::Mode13h);
      const Clock::time_point t0 = Clock::now();
      StartKit(archive, "gus.mse");
      latency = host.audio()->latencyNs();
      while (SecondsSince(t0) < 1.0) {
        machine.vram()[(rows + 1) & 0xFFFF] = 15;  // something to show
        machine.waitRetrace();
        rows = MusicOrder(255) * 64 + MusicRow();
      }
      elapsed = SecondsSince(t0);
      ShutdownSoundKit();
      machine::setMachine(nullptr);
      return 0;
    });
  } catch (const sdl::RealTimeError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_GT(latency, 0);
  EXPECT_LE(latency, 50'000'000);
  EXPECT_LE(rows * kQuickRowSeconds, elapsed * 1.06 + 0.02);
  EXPECT_GE(rows * kQuickRowSeconds, elapsed - 0.25);
}

// Without an audio output the device is emulated all the same into a silent sink: the music is
// rendered on the machine clock, so its positions move with machine time, and one line says so.
TEST(SilentAudioTest, NoAudioOutputPlaysSilentlyOnTheMachineClock) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
  for (const char* driver : {"sb16.mse", "sb1x.mse"}) {
    SCOPED_TRACE(driver);
    sdl::SdlAudioSink sink;
    SoundMachine m(&sink);
    ::testing::internal::CaptureStderr();
    StartKit(archive, driver);
    m.machine.delay(500);
    const int rows_at_half = MusicOrder(255) * 64 + MusicRow();
    m.machine.delay(500);
    const int rows = MusicOrder(255) * 64 + MusicRow();
    StopMusic();
    StopOutput();
    UnloadModule();
    FreeMSE();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "starfold: no audio output: playing silently\n");
    EXPECT_TRUE(sink.silent());
    EXPECT_FALSE(sink.pulls());
    // A row of the quick module is 10 ms of machine time.
    EXPECT_NEAR(rows_at_half * kQuickRowSeconds, 0.5, 0.03);
    EXPECT_NEAR(rows * kQuickRowSeconds, 1.0, 0.03);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace sf::testing
