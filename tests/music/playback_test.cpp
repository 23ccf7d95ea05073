// The module in virtual time: LoadGDM, the positions as the machine's time advances, the
// samples the output gets (deterministic, at the device's depth), the stop order, the break
// path from inside the keyboard interrupt, and failing module loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kit_fixture.h"
#include "machine/runtime_error.h"
#include "music/kit_status.h"

namespace sf::testing {
namespace {

class PlaybackTest : public ::testing::Test {
 protected:
  KitTempDir dir;
  std::string archive = WriteKitArchive(dir);
  RecordingSink sink;
};

music::Position Now() {
  const uint8_t order = MusicOrder(255);
  return {order, MusicRow()};
}

TEST_F(PlaybackTest, LoadGdmFillsTheHeaderFromTheModulesFirstBytes) {
  SoundMachine m(&sink);
  ASSERT_EQ(LoadDriver(archive, "sb16.mse"), 0);
  GDMHeader header;
  header.bytes.fill(0xAA);
  ASSERT_EQ(LoadModule(archive, header), 0) << MusicErrorText();
  const std::vector<uint8_t> module = QuickModule();
  EXPECT_TRUE(std::equal(header.bytes.begin(), header.bytes.end(), module.begin()));
  EXPECT_EQ(ChannelsOf(header), 2);
  EXPECT_TRUE(music::Kit().moduleLoaded());
}

// Row by row on the song's timeline, through the loop, for a device at each rate.
TEST_F(PlaybackTest, PositionsFollowVirtualTime) {
  for (const char* driver : {"sb16.mse", "sb1x.mse"}) {
    SCOPED_TRACE(driver);
    SoundMachine m(&sink);
    StartKit(archive, driver);
    const int64_t start = m.machine.now();
    EXPECT_EQ(Now(), (music::Position{0, 0}));
    for (double t : {0.005, 0.105, 0.6355, 0.6455, 1.2855, 1.925, 2.565, 3.205, 4.5}) {
      m.machine.delay(static_cast<uint32_t>((start + t * 1e9 - m.machine.now()) / 1e6));
      const double now = (m.machine.now() - start) / 1e9;
      const music::Position p = Now();
      const music::Position want = QuickPosition(now);
      SCOPED_TRACE(now);
      EXPECT_EQ(p.order, want.order);
      EXPECT_NEAR(p.row, want.row, 1);
      // Asking changes nothing.
      EXPECT_EQ(MusicOrder(255), p.order);
    }
    // Rendered exactly up to the machine's time.
    EXPECT_EQ(static_cast<int64_t>(sink.frames()),
              (m.machine.now() - start) * sink.format.rate / 1'000'000'000);
  }
}

// Two runs that ask at different moments render the same samples and see the same positions.
TEST_F(PlaybackTest, SamplesAndPositionsDoNotDependOnHowOftenTheShowAsks) {
  std::vector<int16_t> runs[2];
  std::vector<music::Position> seen[2];
  for (int run = 0; run < 2; ++run) {
    RecordingSink s;
    SoundMachine m(&s);
    StartKit(archive, "gus.mse");
    for (int second = 0; second < 3; ++second) {
      if (run == 0) {
        while (m.machine.now() < (second + 1) * 1'000'000'000LL) MusicRow();  // 1 ms polls
      } else {
        m.machine.delay(1000);
      }
      seen[run].push_back(music::Kit().position());
    }
    StopMusic();
    StopOutput();
    runs[run] = s.samples;
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_TRUE(runs[0] == runs[1]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(runs[0].size(), 3u * 44100 * 2);
}

TEST_F(PlaybackTest, EightBitDevicesRenderOnlyEightBitLevelsAndMonoDevicesOneChannel) {
  for (const char* driver : {"sb1x.mse", "sbpro.mse", "sb16.mse"}) {
    SCOPED_TRACE(driver);
    SoundMachine m(&sink);
    StartKit(archive, driver);
    m.machine.delay(1500);
    const bool eight = sink.format.bits == 8;
    int16_t lo = 0, hi = 0;
    bool low_bytes = false;
    for (int16_t v : sink.samples) {
      lo = std::min(lo, v), hi = std::max(hi, v);
      low_bytes |= (v & 0xFF) != 0;
    }
    EXPECT_EQ(low_bytes, !eight);
    EXPECT_GT(hi - lo, 4000) << "silent";
    EXPECT_GT(lo, -32768) << "clipped";
    EXPECT_LT(hi, eight ? 32512 : 32767) << "clipped";
    if (sink.format.channels == 2) {
      // The two channels are panned apart, so the stereo devices mix two different sides.
      bool differ = false;
      for (size_t i = 0; i + 1 < sink.samples.size(); i += 2)
        differ |= sink.samples[i] != sink.samples[i + 1];
      EXPECT_TRUE(differ);
    }
  }
}

// StopMusic silences and freezes the position; StopOutput ends rendering; UnloadModule and
// FreeMSE release the module and close the output.
TEST_F(PlaybackTest, TheStopOrderSilencesThenStopsThenReleases) {
  SoundMachine m(&sink);
  StartKit(archive, "sb16.mse");
  m.machine.delay(700);
  StopMusic();
  const music::Position at_stop = Now();
  const size_t frames_at_stop = sink.frames();
  m.machine.delay(300);
  EXPECT_EQ(Now(), at_stop);
  EXPECT_GT(sink.frames(), frames_at_stop);  // the output still runs, silent
  EXPECT_TRUE(std::all_of(sink.samples.begin() + static_cast<long>(frames_at_stop * 2),
                          sink.samples.end(), [](int16_t v) { return v == 0; }));
  StopOutput();
  const size_t frames_at_output_stop = sink.frames();
  m.machine.delay(300);
  EXPECT_EQ(sink.frames(), frames_at_output_stop);
  UnloadModule();
  EXPECT_FALSE(music::Kit().moduleLoaded());
  EXPECT_TRUE(sink.is_open);
  FreeMSE();
  EXPECT_FALSE(sink.is_open);
  EXPECT_EQ(sink.closes, 1);
}

// The break path: Escape arrives while the show polls the position; the handler stops the kit
// in order from inside the interrupt and ends the program.
std::vector<std::string> break_calls;
void BreakHandler() {
  if (machine::machine().keyboardPort() != 1) return;
  StopMusic();
  break_calls.push_back("music " + std::to_string(music::Kit().playing()));
  StopOutput();
  break_calls.push_back("output " + std::to_string(music::Kit().outputRunning()));
  UnloadModule();
  break_calls.push_back("module " + std::to_string(music::Kit().moduleLoaded()));
  FreeMSE();
  break_calls.push_back("driver " + std::to_string(music::Kit().device() != nullptr));
  throw ProgramExit(0);
}

TEST_F(PlaybackTest, TheBreakPathStopsTheKitFromInsideTheKeyboardInterrupt) {
  SoundMachine m(&sink);
  StartKit(archive, "sbpro.mse");
  m.host.keys = {{1'234'000'000, 0x1E}, {1'500'000'000, 0x01}};  // 'a' is ignored, then Escape
  m.machine.setKeyboardHandler(BreakHandler);
  break_calls.clear();
  EXPECT_THROW(for (;;) MusicOrder(255), ProgramExit);
  EXPECT_EQ(break_calls, (std::vector<std::string>{"music 0", "output 0", "module 0", "driver 0"}));
  EXPECT_FALSE(sink.is_open);
  // Rendered up to the moment of the key.
  EXPECT_EQ(static_cast<int64_t>(sink.frames()), 1'500'000'000LL * 22050 / 1'000'000'000);
  m.machine.setKeyboardHandler(nullptr);
}

TEST_F(PlaybackTest, FailingModuleLoadsGiveTheirStatuses) {
  SoundMachine m(&sink);
  ASSERT_EQ(LoadDriver(archive, "gus.mse"), 0);
  GDMHeader header;
  EXPECT_EQ(LoadModule(archive, header, "garbage.gdm"), music::kStatusBadModule);
  EXPECT_NE(MusicErrorText().find("cannot be played"), std::string::npos) << MusicErrorText();
  EXPECT_FALSE(music::Kit().moduleLoaded());

  ArcFile file(archive);
  uint16_t flags = 0;
  EXPECT_EQ(LoadGDM(file, -1, flags, header), music::kStatusFileNotFound);
  // A plain file holding the module cut short: its start is there, its samples are not.
  const std::string cut = dir.file("cut.gdm");
  std::vector<uint8_t> module = QuickModule();
  writefileatomic(cut, std::vector<uint8_t>(module.begin(), module.begin() + 120));
  ArcFile cut_file(cut);
  EXPECT_EQ(LoadGDM(cut_file, 0, flags, header), music::kStatusReadPastEnd);
  EXPECT_EQ(LoadGDM(cut_file, 200, flags, header), music::kStatusReadPastEnd);

  // A good load after the failures plays.
  ASSERT_EQ(LoadModule(archive, header), 0);
  EXPECT_EQ(MusicErrorText(), "");
}

// A run that ends with the kit still playing (a time limit, an error) leaves nothing that the
// next run's kit would touch.
TEST_F(PlaybackTest, ARunEndingWithTheKitPlayingLeavesNothingBehind) {
  {
    auto gone_sink = std::make_unique<RecordingSink>();
    auto gone_host = std::make_unique<SoundHost>();
    gone_host->sink = gone_sink.get();
    auto gone = std::make_unique<machine::Machine>(*gone_host);
    machine::setMachine(gone.get());
    StartKit(archive, "gus.mse");
    gone->delay(100);
    machine::setMachine(nullptr);
  }
  SoundMachine m(&sink);
  StartKit(archive, "sb16.mse");
  m.machine.delay(100);
  EXPECT_EQ(sink.frames(), 4410u);
  EXPECT_EQ(Now().order, 0);
}

// --stage: the music starts at the stage's order.
TEST_F(PlaybackTest, SetMusicStartMovesTheSongToTheStartOfAnOrder) {
  SoundMachine m(&sink);
  StartKit(archive, "sb2x.mse");
  SetMusicStart(2);
  EXPECT_EQ(Now(), (music::Position{2, 0}));
  m.machine.delay(645);
  EXPECT_EQ(Now().order, 3);
  EXPECT_EQ(MusicOrder(1), 1);  // any value but 255 moves the song too
  EXPECT_EQ(MusicRow(), 0);
}

}  // namespace
}  // namespace sf::testing
