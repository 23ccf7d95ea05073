// The music taken from the song's cache against the music the kit's mixer renders on the show's
// thread: the same samples, positions and trace lines, however the show's machine calls split
// the time, when the song changes its pace, and when the show moves or stops the music on the
// way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gdm_writer.h"
#include "kit_fixture.h"
#include "music/sound_kit.h"

namespace sf::testing {
namespace {

// A song whose rows change length at every turn: speed and tempo changes (rows much shorter
// than the one before among them), a pattern break and a jump back.
std::vector<uint8_t> ChangingModule() {
  using namespace assets::gdm;
  Song s;
  s.title = "pace test";
  s.musician = "tests";
  s.pan = {3, 12};
  s.speed = 3;
  s.bpm = 125;
  Sample tone;
  tone.name = "tone";
  tone.file_name = "TONE.SMP";
  for (int i = 0; i < 50; ++i) tone.pcm8.push_back(static_cast<int8_t>(i < 25 ? 70 : -50));
  tone.loop = true;
  tone.loop_end = 50;
  tone.volume = 48;
  s.samples = {tone};
  // clang-format off
  struct PaceChange { int row; uint8_t effect; uint8_t param; };
  const PaceChange changes[] = {
      {6, kSetBpm, 250}, {11, kSetSpeed, 1}, {19, kSetBpm, 70}, {23, kSetSpeed, 5},
      {26, kSetBpm, 255}, {27, kSetSpeed, 1}, {40, kSetBpm, 33}, {42, kSetSpeed, 2},
      {44, kSetBpm, 180}, {50, kPatternBreak, 0x05},
  };
  // clang-format on
  for (int p = 0; p < 2; ++p) {
    Pattern pat(2);
    for (int row = 0; row < kRows; row += 2) {
      Event& e = pat.at(row, 0);
      e.key = Key(4, (row + p * 5) % 12);
      e.sample = 1;
      e.volume = 20 + row % 40;
    }
    for (const PaceChange& c : changes) {
      Event& e = pat.at(c.row + p, 1);
      e.effect = c.effect;
      e.param = c.param;
    }
    s.patterns.push_back(pat);
  }
  s.patterns[1].at(60, 1).effect = kPositionJump;
  s.patterns[1].at(60, 1).param = 0;
  s.orders = {0, 1};
  return WriteGdm(s);
}

// A sink that, like a file, needs its samples in order only.
class FileLikeSink : public RecordingSink {
 public:
  bool writesInTime() const override { return false; }
};

struct Heard {
  std::vector<int16_t> samples;
  std::vector<music::Position> positions;  // at every query, as the show sees them
  std::vector<std::string> trace;
};

// Plays the archive's module on `driver`, from the cache or from the kit's mixer, through
// `steps` machine calls of uneven lengths (so the pieces end at frames of every kind), asking
// the position after each; `during(i)` may act on the music after step i.
Heard Play(const std::string& archive, const std::string& driver, bool ahead, int steps,
           const std::function<void(int)>& during = {}) {
  music::Kit().setMusicCache(ahead);
  FileLikeSink sink;
  Heard h;
  {
    SoundMachine m(&sink);
    StartKit(archive, driver);
    uint32_t x = 2024;
    for (int i = 0; i < steps; ++i) {
      x = x * 1103515245u + 12345u;
      switch ((x >> 16) % 4) {
        case 0:
          m.machine.delay(1 + (x >> 20) % 29);
          break;
        case 1:
          m.machine.waitRetrace();
          break;
        default:
          m.machine.poll();  // a repeated poll yields a little
          break;
      }
      h.positions.push_back({MusicOrder(255), MusicRow()});
      if (during) during(i);
    }
    StopMusic();
    StopOutput();
    h.trace = m.host.trace_lines;
  }
  h.samples = sink.samples;
  music::Kit().setMusicCache(true);
  return h;
}

void ExpectSame(const Heard& ahead, const Heard& here) {
  EXPECT_EQ(ahead.positions, here.positions);
  EXPECT_EQ(ahead.trace, here.trace);
  ASSERT_EQ(ahead.samples.size(), here.samples.size());
  EXPECT_TRUE(ahead.samples == here.samples);
  EXPECT_GT(here.samples.size(), 0u);
}

class MusicCacheTest : public ::testing::Test {
 protected:
  KitTempDir dir;
  std::string changing = [this] {
    const std::string path = dir.file("changing.dat");
    std::filesystem::rename(WriteKitArchive(dir, ChangingModule()), path);
    return path;
  }();
  std::string quick = WriteKitArchive(dir);
};

TEST_F(MusicCacheTest, TheCacheGivesWhatTheMixerRenders) {
  struct Case {
    const char* what;
    const std::string* archive;
    const char* driver;
    int steps;
  };
  // clang-format off
  const Case cases[] = {
      {"quick song, 44.1 kHz stereo, cubic",        &quick,    "gus.mse",   900},
      {"quick song, 22 kHz mono 8-bit",             &quick,    "sb1x.mse",  900},
      {"changing pace, 22 kHz stereo 8-bit",        &changing, "sbpro.mse", 1400},
      {"changing pace, 44.1 kHz stereo, linear",    &changing, "sb16.mse",  1400},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard ahead = Play(*c.archive, c.driver, true, c.steps);
    const Heard here = Play(*c.archive, c.driver, false, c.steps);
    ExpectSame(ahead, here);
    // A second play of the same song takes up the cache the first made.
    ExpectSame(Play(*c.archive, c.driver, true, c.steps), here);
    // The song went round: the positions seen cover its jump back.
    EXPECT_GT(here.positions.back().order + here.trace.size(), 2u);
  }
}

TEST_F(MusicCacheTest, AMoveOrAStopOfTheMusicGoesOnFromWhereTheCacheWas) {
  struct Case {
    const char* what;
    std::function<void(int)> during;
  };
  const Case cases[] = {
      {"a jump",
       [](int i) {
         if (i == 300) MusicOrder(2);
       }},
      {"a stop and a new start",
       [](int i) {
         if (i == 200) StopMusic();
         if (i == 260) StartMusic();
       }},
      {"a second start while it plays",
       [](int i) {
         if (i == 250) StartMusic();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSame(Play(quick, "sb16.mse", true, 600, c.during),
               Play(quick, "sb16.mse", false, 600, c.during));
  }
}

// A sink whose writes fail from a moment on.
class FailingSink : public FileLikeSink {
 public:
  void write(const int16_t* s, size_t frames) override {
    if (fail) throw std::runtime_error("the disk is full");
    FileLikeSink::write(s, frames);
  }
  bool fail = false;
};

// A write failing while the music comes from the cache is thrown, the kit still stops, and the
// next run starts afresh.
TEST_F(MusicCacheTest, AFailingWriteIsThrownAndTheKitStillStops) {
  FailingSink sink;
  {
    SoundHost host;
    host.sink = &sink;
    machine::Machine machine(host);
    machine::setMachine(&machine);
    StartKit(quick, "sb16.mse");
    machine.delay(700);
    sink.fail = true;
    int thrown = 0;
    try {
      machine.delay(5);  // its pieces reach the sink now or at the shutdown
    } catch (const std::runtime_error&) {
      ++thrown;
    }
    try {
      ShutdownSoundKit();
    } catch (const std::runtime_error&) {
      ++thrown;
    }
    EXPECT_GE(thrown, 1);
    EXPECT_FALSE(music::Kit().outputRunning());
    EXPECT_FALSE(music::Kit().moduleLoaded());
    EXPECT_EQ(music::Kit().device(), nullptr);
    machine::setMachine(nullptr);
  }
  RecordingSink next;
  SoundMachine m(&next);
  StartKit(quick, "gus.mse");
  m.machine.delay(100);
  StopOutput();
  EXPECT_EQ(next.frames(), 4410u);
}

}  // namespace
}  // namespace sf::testing
