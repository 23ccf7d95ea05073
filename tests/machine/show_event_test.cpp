// The show's events as the run trace spells them: every kind, and the stamped line.
#include "machine/show_event.h"

#include <gtest/gtest.h>

namespace sf::machine {
namespace {

TEST(ShowEventTest, EveryKindHasItsTraceText) {
  const struct {
    ShowEvent event;
    const char* text;
  } cases[] = {
      {ShowEvent::stageBegin("tunnel"), "stage tunnel begin"},
      {ShowEvent::stageEnd("setup"), "stage setup end"},
      {ShowEvent::music(26, 63), "music 26 63"},
      {ShowEvent::timerSet(70), "timer set 70"},
      {ShowEvent::timerClear(), "timer clear"},
      {ShowEvent::exit(203), "exit 203"},
      {ShowEvent::seek(), "seek"},
  };
  for (const auto& c : cases) EXPECT_EQ(EventText(c.event), c.text);
  EXPECT_EQ(TraceLine(4294967295u, 9'223'372'036'854'775'807, ShowEvent::exit(0)),
            "4294967295 9223372036854775 exit 0\n");
  // A resume point is for the hosts' checkpoints only: the trace stays as it was.
  EXPECT_FALSE(Traced(ShowEvent::resumable("skull")));
  EXPECT_EQ(TraceLine(12, 34'000, ShowEvent::resumable("skull")), "");
}

TEST(ShowEventTest, BeginsMatchesOnlyTheNamedStagesBeginning) {
  EXPECT_TRUE(ShowEvent::stageBegin("outtro").begins("outtro"));
  EXPECT_FALSE(ShowEvent::stageEnd("outtro").begins("outtro"));
  EXPECT_FALSE(ShowEvent::stageBegin("outtro").begins("intro"));
  EXPECT_FALSE(ShowEvent::stageBegin("").begins("x"));
}

}  // namespace
}  // namespace sf::machine
