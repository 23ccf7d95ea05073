// What the player's keys do, without a window: pause, seeks, volume, and a close on the setup
// screen and during the show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/player/controls.h"

namespace sf::player {
namespace {

// An audio output that keeps what the player told it.
class FakeAudio final : public PlayerAudio {
 public:
  bool open(const machine::AudioFormat&, std::string&) override { return true; }
  void close() override {}
  void setPaused(bool p) override { paused = p; }
  void setGain(float g) override { gain = g; }
  void beginReplay(int64_t (*)(void*), void*) override {}
  void renderTo(int64_t) override {}
  void endReplay() override {}
  void keepOpenForReplay() override {}
  bool paused = false;
  float gain = -1;
};

class FakeWindow final : public Controls::Window {
 public:
  void toggleFullscreen() override { ++fullscreen_toggles; }
  void screenshot() override { ++screenshots; }
  void redraw() override { ++redraws; }
  void note(const std::string& text) override { notes.push_back(text); }
  void keepSettings() override { ++kept; }
  int fullscreen_toggles = 0, screenshots = 0, redraws = 0, kept = 0;
  std::vector<std::string> notes;
};

struct Player {
  FrameExchange exchange;
  RunClock clock;
  FakeAudio audio;
  FakeWindow window;
  Controls controls{exchange, clock, audio, window, 95, false};
};

TEST(PlayerControlsTest, PauseStopsTheClockAndTheSoundAndASeekGoesOn) {
  Player p;
  EXPECT_FLOAT_EQ(p.audio.gain, 0.95f);
  p.controls.press(HostKey::Pause);
  EXPECT_TRUE(p.controls.paused());
  EXPECT_TRUE(p.clock.paused());
  EXPECT_TRUE(p.audio.paused);
  p.controls.press(HostKey::Forward);
  EXPECT_FALSE(p.controls.paused());
  EXPECT_FALSE(p.clock.paused());
  EXPECT_FALSE(p.audio.paused);
  EXPECT_EQ(p.exchange.seek, HostKey::Forward);
  // One seek at a time: another key while one waits, or while a replay runs, is dropped.
  p.controls.press(HostKey::NextStage);
  EXPECT_EQ(p.exchange.seek, HostKey::Forward);
  p.exchange.seek.reset();
  p.exchange.replaying = true;
  p.controls.press(HostKey::Back);
  EXPECT_FALSE(p.exchange.seek.has_value());
}

TEST(PlayerControlsTest, VolumeStepsStopAtTheEndsAndMuteKeepsTheLevel) {
  Player p;
  p.controls.press(HostKey::VolumeUp);
  EXPECT_EQ(p.controls.volume(), 100);
  p.controls.press(HostKey::Mute);
  EXPECT_FLOAT_EQ(p.audio.gain, 0.0f);
  p.controls.press(HostKey::VolumeDown);  // a volume key unmutes
  EXPECT_FALSE(p.controls.muted());
  EXPECT_FLOAT_EQ(p.audio.gain, 0.9f);
  for (int i = 0; i < 12; ++i) p.controls.press(HostKey::VolumeDown);
  EXPECT_EQ(p.controls.volume(), 0);
}

TEST(PlayerControlsTest, AWindowKeyReachesTheWindow) {
  Player p;
  p.controls.press(HostKey::Overlay);
  EXPECT_TRUE(p.controls.overlayOn());
  p.controls.press(HostKey::Fullscreen);
  p.controls.press(HostKey::Screenshot);
  p.controls.press(HostKey::KeepSettings);
  EXPECT_EQ(p.window.fullscreen_toggles, 1);
  EXPECT_EQ(p.window.screenshots, 1);
  EXPECT_EQ(p.window.kept, 1);
  EXPECT_EQ(p.window.redraws, 2);
}

// Each key that changes the player says so in a note; a seek dropped says nothing.
TEST(PlayerControlsTest, KeysLeaveANoteOfWhatTheyDid) {
  Player p;
  const struct {
    HostKey key;
    const char* note;
  } cases[] = {
      {HostKey::Pause, "paused"},           {HostKey::Pause, "playing"},
      {HostKey::VolumeDown, "volume 85 %"}, {HostKey::Mute, "muted"},
      {HostKey::Mute, "volume 85 %"},       {HostKey::Forward, "seek: 10 s forward"},
  };
  for (const auto& c : cases) {
    p.controls.press(c.key);
    ASSERT_FALSE(p.window.notes.empty());
    EXPECT_EQ(p.window.notes.back(), c.note);
  }
  const size_t notes = p.window.notes.size();
  p.controls.press(HostKey::Back);  // the forward seek still waits: dropped
  EXPECT_EQ(p.window.notes.size(), notes);
  p.controls.press(HostKey::Help);
  EXPECT_TRUE(p.controls.helpOn());
}

TEST(PlayerControlsTest, ACloseQuitsOnTheSetupScreenAndIsEscapeInTheShow) {
  Player p;
  p.controls.press(HostKey::Pause);
  p.exchange.on_setup_screen = true;
  p.controls.close();
  EXPECT_TRUE(p.exchange.quit);
  EXPECT_TRUE(p.exchange.keys.empty());
  EXPECT_FALSE(p.controls.paused());

  Player q;
  q.controls.type(0x1E);
  q.controls.close();
  EXPECT_FALSE(q.exchange.quit);
  EXPECT_EQ(q.exchange.keys, (std::vector<uint8_t>{0x1E, 0x01, 0x81}));
}

// Escape while paused reaches the machine at once: the pause ends with it. Other keys wait for
// the pause to end, as the machine's clock does.
TEST(PlayerControlsTest, EscapeEndsAPauseAndOtherKeysWait) {
  Player p;
  p.controls.press(HostKey::Pause);
  p.controls.type(0x1E);
  EXPECT_TRUE(p.controls.paused());
  p.controls.type(0x01);
  EXPECT_FALSE(p.controls.paused());
  EXPECT_FALSE(p.clock.paused());
  EXPECT_FALSE(p.audio.paused);
  EXPECT_EQ(p.exchange.keys, (std::vector<uint8_t>{0x1E, 0x01}));
}

// The setup screen takes one key at a time as they come: it is not paused, so a person's keys
// never pile up at one machine time there.
TEST(PlayerControlsTest, TheSetupScreenIsNotPaused) {
  Player p;
  p.exchange.on_setup_screen = true;
  p.controls.press(HostKey::Pause);
  EXPECT_FALSE(p.controls.paused());
  EXPECT_FALSE(p.clock.paused());
  // A pause made in the show ends as ever once the setup screen is up again (--loop).
  p.exchange.on_setup_screen = false;
  p.controls.press(HostKey::Pause);
  p.exchange.on_setup_screen = true;
  p.controls.press(HostKey::Pause);
  EXPECT_FALSE(p.controls.paused());
}

}  // namespace
}  // namespace sf::player
