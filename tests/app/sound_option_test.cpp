// --sound: the choice on the command line, turned into the keys a person would type into the
// setup screen, in a headless run and in a real-time one; headless runs without it choose
// "No sound".
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/pcx_writer.h"
#include "driver/setup.h"
#include "globalva.h"
#include "hosts/sdl/realtime.h"
#include "hosts/shared/key_script.h"
#include "machine/host_files.h"
#include "music/devices.h"
#include "music/kit_status.h"

namespace sf::app {
namespace {

using Rows = std::array<int16_t, 4>;

TEST(SoundOptionTest, ParsesDevicePortIrqAndDmaIntoSetupRows) {
  const struct {
    const char* value;
    Rows rows;
  } cases[] = {
      {"gus", {0, 0, 0, 0}},
      {"none", {6, 0, 0, 0}},
      {"sb16,irq=5", {4, 0, 3, 0}},
      {"sbpro,port=260,irq=12,dma=3", {3, 6, 6, 3}},
      {"pas,dma=5,port=210", {5, 1, 0, 4}},
      {"sb1x,port=auto,irq=auto,dma=auto", {1, 0, 0, 0}},
      {"sb2x,irq=2,irq=11", {2, 0, 5, 0}},  // the later one wins
  };
  for (const auto& c : cases) {
    const CommandLine cl = ParseCommandLine({"--headless", "--sound", c.value});
    ASSERT_EQ(cl.command, Command::Run) << c.value << ": " << cl.error;
    ASSERT_TRUE(cl.options.sound.has_value()) << c.value;
    EXPECT_EQ(*cl.options.sound, c.rows) << c.value;
  }
  EXPECT_FALSE(ParseCommandLine({"--headless"}).options.sound.has_value());
  // Real-time runs take it too.
  EXPECT_EQ(ParseCommandLine({"--sound=sb16"}).command, Command::Run);
}

TEST(SoundOptionTest, RejectsWhatTheSetupScreenDoesNotOffer) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--sound", "adlib"}, "--sound: unknown device 'adlib' (gus sb1x sb2x sbpro sb16 pas none)"},
      {{"--sound=sb16,port=200"}, "--sound: port '200' is not one of auto 210 220 230 240 250 260"},
      {{"--sound=sb16,irq=4"}, "--sound: irq '4' is not one of auto 2 3 5 7 11 12"},
      {{"--sound=sb16,dma=0"}, "--sound: dma '0' is not one of auto 1 2 3 5"},
      {{"--sound=sb16,volume=3"}, "--sound: unknown setting 'volume=3' (port=, irq=, dma=)"},
      {{"--sound=sb16,"}, "--sound: empty setting in 'sb16,'"},
      {{"--sound=none,irq=5"}, "--sound: none takes no port, irq or dma"},
      {{"--sound="}, "--sound: unknown device '' (gus sb1x sb2x sbpro sb16 pas none)"},
  };
  for (const auto& c : cases) {
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.command, Command::UsageError) << c.args.back();
    EXPECT_EQ(cl.error, c.error);
  }
  EXPECT_NE(HelpText({}).find("--sound DEVICE"), std::string::npos);
}

// The keys of a run: the setup's first, the scripted ones after; real time without --sound
// leaves the setup to the person at the keyboard.
TEST(SoundOptionTest, RunKeysTypeTheChoiceThenTheScript) {
  const std::vector<machine::KeyEvent> script = {{9'000'000'000, 0x01}};
  const std::vector<machine::KeyEvent> none = RunKeys(std::nullopt, true, script);
  std::vector<machine::KeyEvent> expected =
      SetupKeys({6, 0, 0, 0}, kSetupKeysStartNs, kSetupKeysStepNs);
  expected.push_back(script[0]);
  ASSERT_EQ(none.size(), expected.size());
  for (size_t i = 0; i < none.size(); ++i) {
    EXPECT_EQ(none[i].time_ns, expected[i].time_ns);
    EXPECT_EQ(none[i].scancode, expected[i].scancode);
  }
  EXPECT_EQ(RunKeys(Rows{1, 2, 0, 0}, false, {}).size(), SetupKeys({1, 2, 0, 0}, 0, 1).size());
  EXPECT_TRUE(RunKeys(std::nullopt, false, {}).empty());
}

// The setup screen alone, over a small archive, as the program for a run.
class SoundOptionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> px(64000, 100), pal(768, 0);
    std::vector<ArchiveEntryData> entries = {
        {"setup4.pcx", EncodePcx(px.data(), 320, 200, pal.data()), 0, ""}};
    for (const music::DeviceProfile& d : music::Devices())
      entries.push_back({d.entry, music::EncodeDescriptor(d), 0, ""});
    writearchive(dir_.file("fixture.dat"), entries);
    machine::dataFileOverride() = dir_.file("fixture.dat");
  }
  void TearDown() override {
    ShutdownSoundKit();
    machine::dataFileOverride().clear();
  }
  // Runs the setup; what it chose lands in chosen / silent. The archive has no module, so
  // with sound the run ends with the module load's status.
  std::function<void()> setupProgram() {
    return [this] {
      ResetShared();
      assignarc("starfold.dat");
      try {
        PerformSetup();
      } catch (...) {
        chosen = setup::state.settings;
        silent = shared.Silence;
        throw;
      }
      chosen = setup::state.settings;
      silent = shared.Silence;
      finished = true;
    };
  }

  testing::TempDir dir_;
  Rows chosen{-1, -1, -1, -1};
  bool silent = false;
  bool finished = false;  // the setup screen returned
};

TEST_F(SoundOptionRunTest, HeadlessRunsTypeTheChoiceOrNoSound) {
  headless::HeadlessConfig config;
  config.console = nullptr;
  hosts::RunLimits limits;
  limits.keys = RunKeys(std::nullopt, true, {});
  EXPECT_EQ(RunHeadlessProgram(config, limits, setupProgram()), 0);
  EXPECT_EQ(chosen, (Rows{6, 0, 0, 0}));
  EXPECT_TRUE(silent);

  const CommandLine cl = ParseCommandLine({"--headless", "--sound", "sb2x,port=240,dma=3"});
  limits.keys = RunKeys(cl.options.sound, true, {});
  ::testing::internal::CaptureStderr();
  // The archive has no module: the module load fails after the driver is in.
  EXPECT_EQ(RunHeadlessProgram(config, limits, setupProgram()), music::kStatusFileNotFound);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("starfold: "), std::string::npos);
  EXPECT_EQ(chosen, (Rows{2, 4, 0, 3}));
  EXPECT_FALSE(silent);
}

// Scripted keys near the typed keys (in the same refresh as one of them, or while the bar
// moves) never take a typed key's place: the setup ends with the typed choice.
TEST_F(SoundOptionRunTest, ScriptedKeysNeverStallTheTypedChoice) {
  const struct {
    const char* script;
    std::optional<Rows> sound;
  } cases[] = {
      {"a@2.299", std::nullopt},    {"down@2.299", std::nullopt},
      {"right@2.25", std::nullopt}, {"a@1.699", Rows{4, 0, 0, 0}},
      {"esc@0.8", std::nullopt},    {"up@0.51,enter@0.52", Rows{2, 4, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<machine::KeyEvent> script;
    std::string error;
    ASSERT_TRUE(hosts::ParseKeyScript(c.script, script, error)) << error;
    headless::HeadlessConfig config;
    config.console = nullptr;
    hosts::RunLimits limits;
    limits.until_ns = 20'000'000'000;  // a stalled setup screen ends here, unfinished
    limits.keys = RunKeys(c.sound, true, script);
    chosen = {-1, -1, -1, -1};
    finished = false;
    ::testing::internal::CaptureStderr();
    const int code = RunHeadlessProgram(config, limits, setupProgram());
    ::testing::internal::GetCapturedStderr();
    // With sound, the fixture's missing module ends the run once the setup is through.
    EXPECT_TRUE(finished || code == music::kStatusFileNotFound) << code;
    EXPECT_EQ(chosen, c.sound.value_or(Rows{6, 0, 0, 0}));
  }
}

// Real time: the same keys reach the same setup screen through the window's host, at their
// times. Needs a display; skipped without one.
TEST_F(SoundOptionRunTest, RealTimeRunsTypeTheChoiceToo) {
  sdl::RealTimeOptions options;
  options.scale = 1;
  hosts::RunLimits limits;
  limits.keys = RunKeys(Rows{6, 0, 0, 0}, false, {});
  const std::function<void()> program = setupProgram();
  const auto started = std::chrono::steady_clock::now();
  try {
    const int code = sdl::runRealTime(
        options, limits, [&](machine::Host& host) { return RunOnMachine(host, program); });
    EXPECT_EQ(code, 0);
  } catch (const sdl::RealTimeError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_EQ(chosen, (Rows{6, 0, 0, 0}));
  EXPECT_TRUE(silent);
  // Seven presses from 0.5 s on, 0.3 s apart: the run lasted until the last one.
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::nanoseconds(kSetupKeysStartNs + 6 * kSetupKeysStepNs));
}

}  // namespace
}  // namespace sf::app
