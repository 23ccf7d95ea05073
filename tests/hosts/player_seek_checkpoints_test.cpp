// The checkpoints a real-time host keeps for its seeks: one for each stage begin of the pass
// being played and at resume points inside a stage a spacing apart, the latest one before a
// target chosen (and told to the run's store), and those
// a typed key or a dropped one makes stale let go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/player/seek_checkpoints.h"

namespace sf::player {
namespace {

// Gives each checkpoint the stage's name as its state; refuses "sound" (a stage whose state
// cannot be kept).
class NamedStates : public ShowCheckpoints {
 public:
  std::shared_ptr<const void> take(std::string_view stage, bool inside) override {
    if (stage == "sound") return nullptr;
    ++taken;
    return std::make_shared<const std::string>(std::string(stage) + (inside ? " inside" : ""));
  }
  void resumeAt(std::shared_ptr<const void> state) override { resumed = std::move(state); }
  std::string resumedStage() const {
    return resumed ? *std::static_pointer_cast<const std::string>(resumed) : "";
  }

  int taken = 0;
  std::shared_ptr<const void> resumed;
};

// A host following one pass: the setup screen at 0, then the named stages at their times.
struct Pass {
  SeekCheckpoints kept;
  NamedStates store;
  SeekPlan plan;
  size_t typed = 0;

  Pass() {
    kept.setStore(&store);
    plan.setStageCount(4);
  }
  void begin(int64_t t, const std::string& stage, bool twin = true) {
    const bool setup = stage == "setup";
    HostAtCheckpoint here;
    here.plan = plan;
    here.keys.typed = typed;
    kept.keep(t, stage, setup, twin, here);
    plan.stageBegun(t, setup);
  }
  // A resume point of the stage that runs.
  void inside(int64_t t, const std::string& stage, bool twin = true) {
    HostAtCheckpoint here;
    here.plan = plan;
    here.keys.typed = typed;
    kept.keepInside(t, stage, twin, here);
  }
};

SeekTarget at(int64_t t) { return SeekTarget{false, 0, 1, t}; }
SeekTarget stage(int count) { return SeekTarget{true, count, 1, 0}; }

TEST(PlayerSeekCheckpointsTest, AReplayStartsFromTheLatestBeginBeforeItsTarget) {
  Pass p;
  p.begin(0, "setup");
  p.begin(100, "intro");
  p.begin(300, "sound");  // not kept: its state cannot be
  const SeekPlan before_title = p.plan;
  p.begin(500, "title");
  p.plan = before_title;  // a replay from there passes the same begin: no second one
  p.begin(500, "title");
  EXPECT_EQ(p.kept.times(), (std::vector<int64_t>{0, 100, 500}));
  EXPECT_EQ(p.store.taken, 3);
  struct Case {
    SeekTarget target;
    int64_t from;  // -1: the program's start
    std::string stage;
  };
  // A time target starts strictly before it; a stage target at its own begin.
  const Case cases[] = {{at(0), -1, ""},         {at(100), 0, "setup"},   {at(101), 100, "intro"},
                        {at(499), 100, "intro"}, {at(900), 500, "title"}, {stage(3), 100, "intro"},
                        {stage(4), 500, "title"}};
  for (const Case& c : cases) {
    const SeekCheckpoints::Checkpoint* from = p.kept.resumeFor(c.target);
    EXPECT_EQ(from != nullptr ? from->time_ns : -1, c.from) << c.target.time_ns;
    EXPECT_EQ(p.store.resumedStage(), c.stage) << c.target.time_ns;
  }
  // The host's state comes back with it: the plan before the begin's event.
  EXPECT_EQ(p.kept.resumeFor(at(900))->host.plan.begun(), 3);
}

TEST(PlayerSeekCheckpointsTest, ResumePointsAreKeptASpacingApartAndServeTargetsAfterTheirBegin) {
  constexpr int64_t kGap = SeekCheckpoints::kInsideSpacingNs;
  Pass p;
  p.begin(0, "setup");
  p.begin(100, "intro");
  // Points every refresh-like step: one kept each spacing, counted from the begin.
  for (int64_t t = 100 + 10; t < 100 + 3 * kGap + 50; t += 14) p.inside(t, "intro");
  std::vector<int64_t> times = p.kept.times();
  ASSERT_EQ(times.size(), 5u);  // setup, intro, and three points
  for (size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], kGap);
    EXPECT_LT(times[i] - times[i - 1], kGap + 14);
  }
  // A replay through the same points keeps none again, and no run keeps one that is no twin.
  const int taken = p.store.taken;
  for (int64_t t = 100 + 10; t < 100 + 3 * kGap + 50; t += 14) p.inside(t, "intro");
  p.inside(100 + 4 * kGap, "intro", false);
  EXPECT_EQ(p.kept.times(), times);
  EXPECT_EQ(p.store.taken, taken);
  // A time target starts from the latest point before it, as from a begin; a stage target
  // never from a point inside the stage before it (the point comes after that begin).
  const SeekCheckpoints::Checkpoint* from = p.kept.resumeFor(at(times[3] + 1));
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->time_ns, times[3]);
  EXPECT_TRUE(from->inside);
  EXPECT_EQ(p.store.resumedStage(), "intro inside");
  EXPECT_EQ(from->host.plan.begun(), 2);  // the plan as it stood there: the begin counted
  p.begin(100 + 5 * kGap, "title");
  EXPECT_EQ(p.kept.resumeFor(stage(2))->time_ns, 100);
  EXPECT_EQ(p.kept.resumeFor(stage(3))->time_ns, 100 + 5 * kGap);
}

TEST(PlayerSeekCheckpointsTest, OnlyTheTwinRunsOfThePassBeingPlayedAreKept) {
  Pass p;
  p.begin(0, "setup");
  p.begin(100, "intro", false);  // the run is no replay's twin there
  p.begin(200, "title");
  EXPECT_EQ(p.kept.times(), (std::vector<int64_t>{0, 200}));
  p.begin(1000, "setup");  // a new pass lets the old one's go
  EXPECT_EQ(p.kept.times(), (std::vector<int64_t>{1000}));
}

TEST(PlayerSeekCheckpointsTest, TypedKeysLetGoOfTheCheckpointsTheyMakeStale) {
  Pass p;
  p.begin(0, "setup");
  p.begin(100, "intro");
  p.typed = 1;  // a key typed at 150
  p.begin(200, "title");
  p.begin(300, "tunnel");
  // A key typed at 250 (after a seek back): the checkpoints from there are of a run without it.
  p.kept.typedAt(250);
  EXPECT_EQ(p.kept.times(), (std::vector<int64_t>{0, 100, 200}));
  // A seek dropped the key typed at 150: those that saw it go.
  p.kept.keepTyped(0);
  EXPECT_EQ(p.kept.times(), (std::vector<int64_t>{0, 100}));
}

TEST(PlayerSeekCheckpointsTest, WithoutAStoreNothingIsKeptAndEveryReplayStartsAfresh) {
  SeekCheckpoints kept;
  kept.keep(0, "setup", true, true, HostAtCheckpoint{});
  EXPECT_TRUE(kept.times().empty());
  EXPECT_EQ(kept.resumeFor(at(10)), nullptr);
}

}  // namespace
}  // namespace sf::player
