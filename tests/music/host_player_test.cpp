// A host output with its own module player (the browser's): the kit hands it the module and
// the playback commands, renders nothing, and reports the position the player says is heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit_fixture.h"
#include "music/kit_status.h"

namespace sf::testing {
namespace {

// A sink whose player records what it is told; its position is set by the test.
class PlayerSink : public machine::AudioSink, public machine::ModulePlayer {
 public:
  bool open(const machine::AudioFormat& f, std::string&) override {
    format = f;
    return true;
  }
  void write(const int16_t*, size_t frames) override { written += frames; }
  void close() override { calls.push_back("close"); }
  machine::ModulePlayer* modulePlayer() override { return this; }

  bool load(const std::vector<uint8_t>& m, int taps, std::string& error) override {
    if (!refuse.empty()) {
      error = refuse;
      return false;
    }
    module = m;
    interpolation = taps;
    calls.push_back("load");
    return true;
  }
  void play(uint8_t order) override { calls.push_back("play " + std::to_string(order)); }
  void jump(uint8_t order) override { calls.push_back("jump " + std::to_string(order)); }
  void stop() override { calls.push_back("stop"); }
  void unload() override { calls.push_back("unload"); }
  void heard(uint8_t& order, uint8_t& row) override { order = at.order, row = at.row; }

  machine::AudioFormat format;
  std::vector<uint8_t> module;
  int interpolation = 0;
  std::string refuse;  // non-empty: load fails with this reason
  music::Position at;
  size_t written = 0;
  std::vector<std::string> calls;
};

TEST(HostPlayerTest, TheKitDrivesTheSinksPlayerAndReportsItsPosition) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  PlayerSink sink;
  {
    SoundMachine m(&sink);
    StartKit(archive, "gus.mse");
    EXPECT_EQ(sink.format, (machine::AudioFormat{44100, 2, 16}));
    EXPECT_EQ(sink.module, QuickModule());
    EXPECT_EQ(sink.interpolation, music::Devices()[0].interpolation);
    sink.at = {2, 17};
    EXPECT_EQ(MusicOrder(255), 2);
    EXPECT_EQ(MusicRow(), 17);
    MusicOrder(3);
    m.machine.delay(500);
    EXPECT_EQ(sink.written, 0u) << "the kit rendered samples for a sink that plays itself";
    StopMusic();
    StopOutput();
    UnloadModule();
    FreeMSE();
  }
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"load", "play 0", "jump 3", "stop", "unload", "close"}));
}

TEST(HostPlayerTest, ARunThatEndsMidwayLetsGoOfThePlayersModule) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  PlayerSink sink;
  {
    SoundMachine m(&sink);  // shuts the kit down when it goes
    StartKit(archive, "sb16.mse");
  }
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"load", "play 0", "stop", "unload", "close"}));
}

TEST(HostPlayerTest, APlayerThatRefusesTheModuleFailsTheLoadWithItsReason) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  PlayerSink sink;
  sink.refuse = "no such format";
  SoundMachine m(&sink);
  ASSERT_EQ(LoadDriver(archive, "sb16.mse"), 0);
  GDMHeader header;
  EXPECT_EQ(LoadModule(archive, header), music::kStatusBadModule);
  EXPECT_NE(MusicErrorText().find("cannot be played: no such format"), std::string::npos)
      << MusicErrorText();
  EXPECT_FALSE(music::Kit().moduleLoaded());
}

// A player that times the music by the machine's clock (the page's).
class TimedPlayerSink : public PlayerSink {
 public:
  bool timedByMachine() const override { return true; }
  void resume(uint8_t order, int64_t since_ns, int64_t until_ns) override {
    calls.push_back("resume " + std::to_string(order) + " " + std::to_string(since_ns) + " " +
                    (until_ns == INT64_MAX ? "on" : std::to_string(until_ns)));
  }
};

// Its playback is a function of machine time, so a checkpoint keeps it: where and when the music
// last started or jumped while playing (and when it stopped), told to the player when the state
// is taken back. Not after a move while stopped, which no start notes.
TEST(HostPlayerTest, AMachineTimedPlayersPlaybackIsKeptUnlessMovedWhileStopped) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  TimedPlayerSink sink;
  SoundMachine m(&sink);
  StartKit(archive, "sb16.mse");
  m.machine.delay(300);
  MusicOrder(3);
  const int64_t jumped = m.machine.now();
  m.machine.delay(500);
  music::SoundKit::State playing;
  ASSERT_TRUE(music::Kit().saveState(playing));
  StopMusic();
  const int64_t stopped = m.machine.now();
  music::SoundKit::State still;
  ASSERT_TRUE(music::Kit().saveState(still));
  MusicOrder(5);
  music::SoundKit::State moved;
  EXPECT_FALSE(music::Kit().saveState(moved));

  const std::string from = "resume 3 " + std::to_string(jumped) + " ";
  for (const auto& [state, want] :
       {std::pair{&playing, from + "on"}, std::pair{&still, from + std::to_string(stopped)}}) {
    music::Kit().shutdown();
    sink.calls.clear();
    ASSERT_TRUE(music::Kit().restoreState(*state)) << MusicErrorText();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"load", want}));
    EXPECT_EQ(music::Kit().playing(), state == &playing);
  }
}

}  // namespace
}  // namespace sf::testing
