// The music cues: the generated module has every position the show waits for, where the cue
// table says; a module without one is refused at load with the bad-module status and a line
// naming it; and a wait the song can no longer meet (it looped, or plays one order for ever)
// ends the program with that status instead of freezing it. Damaged modules are made from
// the show's own song description, or are small ones written here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "kit_fixture.h"
#include "machine/runtime_error.h"
#include "music/cues.h"
#include "music/kit_status.h"
#include "song.h"
#include "support/run_command.h"

namespace sf::testing {
namespace {

namespace fs = std::filesystem;
using assets::gdm::Song;

// The song with its order list changed by `change`.
std::vector<uint8_t> StarfoldWith(const std::function<void(Song&)>& change) {
  Song song = assets::StarfoldSong();
  change(song);
  return assets::gdm::WriteGdm(song);
}

// Order `order` plays a copy of its pattern that ends with a jump to order `to`.
std::function<void(Song&)> JumpAtEndOf(int order, uint8_t to) {
  return [order, to](Song& s) {
    assets::gdm::Pattern p = s.patterns[s.orders[order]];
    for (int ch = 0; ch < p.channels(); ++ch) {
      assets::gdm::Event& e = p.at(assets::gdm::kRows - 1, ch);
      if (e.effect != assets::gdm::kNoEffect) continue;
      e.effect = assets::gdm::kPositionJump;
      e.param = to;
      break;
    }
    s.patterns.push_back(p);
    s.orders[order] = static_cast<uint8_t>(s.patterns.size() - 1);
  };
}

// The module bytes with only the first `orders` orders in its order list.
std::vector<uint8_t> WithOrderCount(std::vector<uint8_t> module, int orders) {
  module[122] = static_cast<uint8_t>(orders - 1);
  return module;
}

// The module bytes with order `order` naming pattern `pattern`, which may not exist.
std::vector<uint8_t> WithOrderPattern(std::vector<uint8_t> module, int order, uint8_t pattern) {
  const uint32_t table = module[118] | module[119] << 8 | module[120] << 16 | module[121] << 24;
  module[table + order] = pattern;
  return module;
}

TEST(MusicCuesTest, TheGeneratedModuleReachesEveryCueAtItsRowFromItsStagesStart) {
  const std::vector<uint8_t> bytes = assets::MakeStarfoldGdm();
  for (const music::MusicCue& cue : music::kMusicCues) {
    SCOPED_TRACE(std::string(cue.stage) + ": " + cue.what);
    // Played from where the waiting stage begins, the song comes to the cue's row before it
    // has played a whole order past it.
    openmpt::module m(bytes);
    m.set_position_order_row(music::MusicStartOf(cue.stage), 0);
    std::vector<int16_t> chunk(2 * 64);
    std::set<std::pair<int, int>> seen;
    while (m.get_current_order() <= cue.order && m.read_interleaved_stereo(44100, 64, chunk.data()))
      seen.insert({m.get_current_order(), m.get_current_row()});
    EXPECT_TRUE(seen.count({cue.order, cue.row}))
        << "order " << int{cue.order} << " row " << int{cue.row};
    EXPECT_GE(cue.order, music::MusicStartOf(cue.stage));
  }
  // Each stage's start is an order of the song, in show order.
  uint8_t before = 0;
  for (const music::StageMusic& s : music::kStageMusic) {
    EXPECT_LT(s.order, assets::starfold_song::kOrderCount) << s.stage;
    EXPECT_GE(s.order, before) << s.stage;
    before = s.order;
  }
}

// --- At load -----------------------------------------------------------------------------

TEST(MusicCuesTest, AModuleWithoutAPositionTheShowWaitsForIsRefusedNamingIt) {
  const std::vector<uint8_t> intact = assets::MakeStarfoldGdm();
  const struct {
    const char* what;
    std::vector<uint8_t> module;
    const char* missing;  // "" for none
  } cases[] = {
      {"the show's module", intact, ""},
      {"a short song of four orders", QuickModule(), "order 4 row 60"},
      {"the order list cut before order 22", WithOrderCount(intact, 22), "order 22 row 50"},
      {"order 6 naming a pattern the module lacks", WithOrderPattern(intact, 6, 250), "order 6,"},
      {"order 1 naming the end marker", WithOrderPattern(intact, 1, 255), "order 1,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KitTempDir dir;
    const std::string archive = WriteKitArchive(dir, c.module);
    RecordingSink sink;
    SoundMachine m(&sink);
    ASSERT_EQ(LoadDriver(archive, "sb16.mse"), 0);
    GDMHeader header;
    ASSERT_EQ(LoadModule(archive, header), 0) << MusicErrorText();  // the player takes it
    if (*c.missing == 0) {
      EXPECT_EQ(CheckMusicCues(), music::kStatusOk) << MusicErrorText();
      continue;
    }
    EXPECT_EQ(CheckMusicCues(), music::kStatusBadModule);
    EXPECT_NE(MusicErrorText().find(std::string("has no ") + c.missing), std::string::npos)
        << MusicErrorText();
  }
}

// --- At run time -------------------------------------------------------------------------

// The quick module (orders 0..3, the last jumping back to order 1; a row is 10 ms) waited on
// for `cue` from `start`: the order reached, or the exit code when the wait cannot end.
int WaitOnQuickModule(const music::MusicCue& cue, uint8_t start,
                      const std::vector<uint8_t>& module = QuickModule()) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir, module);
  RecordingSink sink;
  SoundMachine m(&sink);
  StartKit(archive, "sb16.mse");
  SetMusicStart(start);
  try {
    const MusicWait wait(cue);
    while (!(MusicOrder(255) == cue.order && MusicRow() >= cue.row)) {
    }
    return cue.order;
  } catch (const ProgramExit& e) {
    return -e.code();
  }
}

TEST(MusicCuesTest, AWaitTheSongCanNoLongerMeetEndsWithTheBadModuleStatus) {
  constexpr music::MusicCue kPastTheEnd = {"test", "the test goes on", 7, 0};
  constexpr music::MusicCue kOrderTwo = {"test", "the test goes on", 2, 30};
  EXPECT_EQ(WaitOnQuickModule(kOrderTwo, 0), 2);
  // Begun past its cue, the wait holds until the song comes round to it again.
  EXPECT_EQ(WaitOnQuickModule(kOrderTwo, 3), 2);
  // The song loops 1..3 and never plays order 7: the second jump back ends the wait.
  EXPECT_EQ(WaitOnQuickModule(kPastTheEnd, 0), -kExitBadModule);
  // Order 0 begun past the cue, and the loop never returns to it.
  EXPECT_EQ(WaitOnQuickModule({"test", "the test goes on", 0, 10}, 1), -kExitBadModule);

  // A song whose order 1 jumps to itself plays it for ever.
  Song s;
  s.title = "self";
  s.musician = "tests";
  s.pan = {8};
  s.speed = 1;
  s.bpm = 250;
  assets::gdm::Sample tone;
  tone.name = "tone";
  tone.file_name = "TONE.SMP";
  tone.pcm8.assign(64, 40);
  s.samples = {tone};
  assets::gdm::Pattern p(1);
  p.at(0, 0).key = assets::gdm::Key(4, 0);
  p.at(0, 0).sample = 1;
  s.patterns = {p, p};
  s.patterns[1].at(63, 0).effect = assets::gdm::kPositionJump;
  s.patterns[1].at(63, 0).param = 1;
  s.orders = {0, 1, 0};
  EXPECT_EQ(WaitOnQuickModule(kOrderTwo, 0, assets::gdm::WriteGdm(s)), -kExitBadModule);
}

// --- The program ---------------------------------------------------------------------------

using Outcome = testing::CommandOutcome;

// The show headless with the sound of the SB16 on a data set whose module is `module`, with a
// time limit that ends a frozen show with 0.
Outcome RunShowWith(const std::vector<uint8_t>& module) {
  const fs::path dir = fs::path(::testing::TempDir());
  const std::string stem = "music_cues_" + std::to_string(::getpid());
  const fs::path data = dir / (stem + ".dat"), err = dir / (stem + ".err");
  std::vector<ArchiveEntryData> entries;
  for (const ArcDirEntry& d : readdirectory(STARFOLD_DATA))
    entries.push_back({d.name, d.name == "starfold.gdm" ? module : readentry(STARFOLD_DATA, d.info),
                       d.info.pmode, d.info.desc});
  writearchive(data.string(), entries);
  const std::string cmd = std::string("'") + STARFOLD_BIN +
                          "' --headless --sound sb16 --until 400 --data '" + data.string() +
                          "' </dev/null >/dev/null";
  const Outcome o = testing::RunCommand(cmd, err.string());
  fs::remove(data);
  fs::remove(err);
  return o;
}

TEST(MusicCuesTest, TheShowOnADamagedModuleEndsWithOneLineInsteadOfFreezing) {
  const struct {
    const char* what;
    std::vector<uint8_t> module;
    const char* message;
  } cases[] = {
      {"orders cut after 3", WithOrderCount(assets::MakeStarfoldGdm(), 4),
       "the module has no order 4 row 60, where the title picture fades out"},
      {"order 1 jumping back to 0", StarfoldWith(JumpAtEndOf(1, 0)),
       "the music has looped without reaching order 4 row 60"},
      {"order 5 jumping to itself", StarfoldWith(JumpAtEndOf(5, 5)),
       "the music plays one order over and over without reaching order 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = RunShowWith(c.module);
    EXPECT_EQ(o.code, kExitBadModule) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace sf::testing
