// The window's seeks over the silent show, by the real-time host's replay path without a window
// (the test thread is the show's): with the show's checkpoints a seek replays only from the
// latest stage begin before its target, or inside the torus, the drop and the skull from their
// latest resume point at most 2 s before (with sound too), in the second pass
// of a --loop run as in the first, and a seek made while paused stays paused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/show_checkpoints.h"
#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/player/realtime_host.h"
#include "machine/host_files.h"

namespace sf::app {
namespace {

constexpr int64_t kS = 1'000'000'000;
constexpr int64_t kLoopNs = 2 * kS;

struct Reached {};

// One window's host and checkpoints, kept over its seeks.
struct Seeker {
  player::FrameExchange exchange;
  player::RunClock clock;
  player::RealTimeHost host{exchange, clock, [] {}};
  ShowCheckpointStore checkpoints{false};

  explicit Seeker(int16_t device = kNoSoundRow) {
    host.setCheckpoints(&checkpoints);
    host.setScriptedKeys(RunKeys(std::array<int16_t, 4>{device, 0, 0, 0}, false, {}));
    host.setStageOrder(std::string(kSetupStageName), StageNames());
    host.setReplayEndHook([] { throw Reached{}; });
  }
  // A seek to machine time `t` (the first one plays the run up to there); the refreshes it
  // replayed.
  uint64_t seek(int64_t t) {
    const uint64_t before = host.replayedRefreshes();
    try {
      host.beginReplayTo(t);
      RunOnMachine(host, ShowProgram(""), kLoopNs, &checkpoints);
      ADD_FAILURE() << "the run ended before " << t;
    } catch (const Reached&) {
    }
    return host.replayedRefreshes() - before;
  }
};

// The offsets after the pass's setup screen begins the seeks go to: in the intro and the tunnel,
// which replay from their begins, and in the stages with resume points (silent and with sound):
// the torus, the drop and twice the skull. And how far each pass is played before them.
constexpr std::array<int64_t, 6> kOffsetsNs = {20 * kS,  50 * kS,  80 * kS,
                                               135 * kS, 165 * kS, 170 * kS};
constexpr int64_t kFirstResumableOffsetNs = 80 * kS;
constexpr int64_t kPlayedNs = 172 * kS;

// A checkpoint at every stage begin and about every 2 s in the torus, the drop and the skull,
// silent and with a sound device.
class SeekCheckpointPassTest : public ::testing::TestWithParam<int16_t> {};

TEST_P(SeekCheckpointPassTest, ASeekInTheSecondPassReplaysNoMoreThanInTheFirst) {
  machine::dataFileOverride() = STARFOLD_DATA;
  Seeker s(GetParam());
  s.seek(kPlayedNs);
  std::vector<int64_t> first = s.host.checkpointTimes();
  // Every begin up to the skull's, and the points 2 s apart in the torus, the drop and the
  // skull up to 172 s (close to 30 s of each of the first two).
  const size_t kept = first.size();
  ASSERT_GT(kept, Stages().size() - 1 + 24);
  EXPECT_EQ(first[0], 0);  // the setup screen opens the program
  std::vector<uint64_t> first_cost;
  for (int64_t offset : kOffsetsNs) first_cost.push_back(s.seek(offset));
  // The second pass played as far: the first pass's checkpoints have gone for its own.
  s.seek(kShowScrollerStartNs + kLoopNs + 10 * kS);  // in it, with sound too
  s.seek(s.host.checkpointTimes().at(0) + kPlayedNs);
  // (Its setup screen, typed by --loop, may take less time than the first: as far or further.)
  const std::vector<int64_t> second = s.host.checkpointTimes();
  ASSERT_GE(second.size(), kept);
  EXPECT_GT(second[0], kShowScrollerStartNs);
  for (size_t i = 0; i < kOffsetsNs.size(); ++i) {
    SCOPED_TRACE(kOffsetsNs[i] / kS);
    const uint64_t cost = s.seek(second[0] + kOffsetsNs[i]);
    // From the same begin in its pass to the same place in it, give or take a second.
    EXPECT_LE(cost, first_cost[i] + 70);
    EXPECT_GT(first_cost[i], 0u);
    // No seek replays more than the longest stage without resume points (the intro, 24 s), and
    // in a stage with them no more than the 2 s between them (and a refresh).
    EXPECT_LT(first_cost[i], 25u * 70);
    if (kOffsetsNs[i] >= kFirstResumableOffsetNs) {
      EXPECT_LE(first_cost[i], 141u);
      EXPECT_LE(cost, 141u);
    }
  }
  machine::dataFileOverride().clear();
}

INSTANTIATE_TEST_SUITE_P(Sound, SeekCheckpointPassTest, ::testing::Values(kNoSoundRow, int16_t{4}),
                         [](const ::testing::TestParamInfo<int16_t>& i) {
                           return i.param == kNoSoundRow ? "none" : "sb16";
                         });

TEST(SeekCheckpointTest, APausedSeekFromACheckpointStaysPausedAndShowsTheRefreshAfterItsTarget) {
  machine::dataFileOverride() = STARFOLD_DATA;
  Seeker s;
  s.seek(60 * kS);
  const std::vector<int64_t> kept = s.host.checkpointTimes();
  ASSERT_GE(kept.size(), 4u);
  const int64_t target = kept[3] + 3 * kS;  // 3 s into the tunnel
  const uint64_t playing = s.seek(target);
  EXPECT_LT(playing, 4u * 70);  // from the stage's begin, not the program's
  s.clock.setPaused(true);
  // Paused, the replay goes on to the refresh after the target and hands it over.
  EXPECT_EQ(s.seek(target), playing + 1);
  EXPECT_TRUE(s.clock.paused());
  machine::dataFileOverride().clear();
}

}  // namespace
}  // namespace sf::app
