// The keys of a window run across its seeks: a replay types the scripted keys and a person's
// again at their own machine times, and forgets those typed after the replay's target.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/player/key_timeline.h"

namespace sf::player {
namespace {

using machine::KeyEvent;

std::vector<uint8_t> codes(const std::vector<KeyEvent>& keys) {
  std::vector<uint8_t> out;
  for (const KeyEvent& k : keys) out.push_back(k.scancode);
  return out;
}

TEST(PlayerKeyTimelineTest, AReplayTypesBothKindsAtTheirOwnTimesScriptedFirst) {
  KeyTimeline keys;
  keys.setScripted({{300, 0x1C}, {100, 0x50}});
  std::vector<KeyEvent> out;
  keys.takeScripted(150, out);  // the show thread comes 50 late: the later key moves by that
  keys.typed({150, 0x39});
  keys.typed({400, 0x1E});
  EXPECT_EQ(keys.nextTime(false), 350);
  keys.rewind();
  EXPECT_EQ(keys.nextTime(true), 100);
  out.clear();
  keys.takeReplayed(300, out);
  EXPECT_EQ(codes(out), (std::vector<uint8_t>{0x50, 0x39, 0x1C}));
  EXPECT_EQ(out[2].time_ns, 300);  // at its own time, not moved
  EXPECT_EQ(keys.nextTime(true), 400);
  // The target was reached at 300: the key typed at 400 is gone from the run.
  keys.dropUnreplayed();
  keys.rewind();
  out.clear();
  keys.takeReplayed(1000, out);
  EXPECT_EQ(codes(out), (std::vector<uint8_t>{0x50, 0x39, 0x1C}));
  EXPECT_EQ(keys.nextTime(true), -1);
}

}  // namespace
}  // namespace sf::player
