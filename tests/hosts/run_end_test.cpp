// Where a virtual-time run stops: the end scroller's stop follows the pass the show is in.
#include <gtest/gtest.h>

#include "hosts/shared/run_limits.h"

namespace sf::hosts {
namespace {

using machine::ShowEvent;

constexpr int64_t kS = 1'000'000'000;

RunEnd scrollerEnd() {
  RunLimits limits;
  limits.end_in_scroller = true;
  limits.scroller_stage = "outtro";
  return RunEnd(limits);
}

TEST(RunEndTest, TheScrollerStopIsSetAtEachPassesScroller) {
  RunEnd end = scrollerEnd();
  end.event(0, ShowEvent::stageBegin("setup"));
  EXPECT_EQ(end.sleep(500 * kS).stop, RunEnd::Stop::None);
  end.event(100 * kS, ShowEvent::stageBegin("outtro"));
  EXPECT_EQ(end.sleep(159 * kS).stop, RunEnd::Stop::None);
  // The show starts again 3 s into the end scroller (a loop): the first pass's stop goes.
  end.event(103 * kS, ShowEvent::stageBegin("setup"));
  end.event(106 * kS, ShowEvent::stageBegin("intro"));
  end.event(130 * kS, ShowEvent::stageBegin("tunnel"));
  EXPECT_EQ(end.sleep(170 * kS).stop, RunEnd::Stop::None);
  EXPECT_FALSE(end.scrollerEnd());
  // The second pass's end scroller stops its own time in.
  end.event(200 * kS, ShowEvent::stageBegin("outtro"));
  const RunEnd::Verdict v = end.sleep(261 * kS);
  EXPECT_EQ(v.stop, RunEnd::Stop::Scroller);
  EXPECT_EQ(v.at_ns, 200 * kS + kScrollerRunNs);
}

TEST(RunEndTest, OtherEventsInTheScrollerKeepItsStop) {
  RunEnd end = scrollerEnd();
  end.event(100 * kS, ShowEvent::stageBegin("outtro"));
  end.event(101 * kS, ShowEvent::music(3, 0));
  end.event(102 * kS, ShowEvent::timerClear());
  EXPECT_EQ(end.scrollerEnd(), 100 * kS + kScrollerRunNs);
}

}  // namespace
}  // namespace sf::hosts
