// Where the player's seeks go, from the stages of a pass through the program. Needs no display.
#include <gtest/gtest.h>

#include <optional>

#include "hosts/player/seek_plan.h"

namespace sf::player {
namespace {

constexpr int64_t kS = 1'000'000'000;

// A pass of a run through the setup screen and three stages, at 0 s, 20 s, 40 s and 60 s, up
// to and with the stage numbered `begun` (1: the setup screen).
SeekPlan passUpTo(int begun) {
  SeekPlan plan;
  plan.setStageCount(3);
  for (int i = 0; i < begun; ++i) plan.stageBegun(i * 20 * kS, i == 0);
  return plan;
}

TEST(PlayerSeekPlanTest, EachKeyHasItsTarget) {
  const struct {
    const char* what;
    int begun;
    HostKey key;
    int64_t now;
    std::optional<SeekTarget> want;
  } cases[] = {
      {"nothing to seek in on the setup screen", 1, HostKey::Forward, 5 * kS, std::nullopt},
      {"forward", 2, HostKey::Forward, 25 * kS, SeekTarget{false, 0, 1, 35 * kS}},
      {"back", 3, HostKey::Back, 45 * kS, SeekTarget{false, 0, 1, 35 * kS}},
      {"back past the show's start", 2, HostKey::Back, 28 * kS, SeekTarget{true, 2, 1, 0}},
      {"next from the first stage", 2, HostKey::NextStage, 25 * kS, SeekTarget{true, 3, 1, 0}},
      {"next from the last but one", 3, HostKey::NextStage, 45 * kS, SeekTarget{true, 4, 1, 0}},
      {"no next from the last", 4, HostKey::NextStage, 65 * kS, std::nullopt},
      {"previous restarts a stage", 3, HostKey::PreviousStage, 45 * kS, SeekTarget{true, 3, 1, 0}},
      {"previous early on", 3, HostKey::PreviousStage, 42 * kS, SeekTarget{true, 2, 1, 0}},
      {"previous early in the first", 2, HostKey::PreviousStage, 21 * kS,
       SeekTarget{true, 2, 1, 0}},
      {"not a seek", 3, HostKey::Pause, 45 * kS, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SeekTarget> got = passUpTo(c.begun).targetFor(c.key, c.now);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->by_stage, c.want->by_stage);
    if (got->by_stage) {
      EXPECT_EQ(got->stage_count, c.want->stage_count);
    } else {
      EXPECT_EQ(got->time_ns, c.want->time_ns);
    }
  }
}

TEST(PlayerSeekPlanTest, ARestartForgetsThePass) {
  SeekPlan plan = passUpTo(3);
  plan.restart();
  EXPECT_EQ(plan.begun(), 0);
  EXPECT_FALSE(plan.targetFor(HostKey::Forward, 45 * kS));
}

// A run that starts the show again goes through the setup screen once more: a new pass, whose
// seeks stay in it. Here the second pass's setup screen begins at 100 s and its stages at
// 120 s, 140 s and 160 s.
TEST(PlayerSeekPlanTest, EachPassHasItsOwnStages) {
  const struct {
    const char* what;
    int begun;  // stages begun in the second pass
    HostKey key;
    int64_t now;
    std::optional<SeekTarget> want;
  } cases[] = {
      {"nothing to seek in on the setup screen", 1, HostKey::Forward, 105 * kS, std::nullopt},
      {"next from the first stage", 2, HostKey::NextStage, 125 * kS, SeekTarget{true, 3, 2, 0}},
      {"next to the last", 3, HostKey::NextStage, 145 * kS, SeekTarget{true, 4, 2, 0}},
      {"no next from the last", 4, HostKey::NextStage, 165 * kS, std::nullopt},
      {"back stays in the pass", 2, HostKey::Back, 125 * kS, SeekTarget{true, 2, 2, 0}},
      {"previous never to the setup", 2, HostKey::PreviousStage, 121 * kS,
       SeekTarget{true, 2, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeekPlan plan = passUpTo(4);
    for (int i = 0; i < c.begun; ++i) plan.stageBegun(100 * kS + i * 20 * kS, i == 0);
    EXPECT_EQ(plan.pass(), 2);
    const std::optional<SeekTarget> got = plan.targetFor(c.key, c.now);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_TRUE(got->by_stage);
    EXPECT_EQ(got->stage_count, c.want->stage_count);
    EXPECT_EQ(got->pass, c.want->pass);
  }
}

}  // namespace
}  // namespace sf::player
