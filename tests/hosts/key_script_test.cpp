// Key scripts and the seconds reader every host's run limits use.
#include "hosts/shared/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sf::hosts {

using namespace sf::machine;  // a host is written against the machine's types
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(KeyScriptTest, KeyNamesGiveSet1MakeCodes) {
  // The codes follow the place of a key on the keyboard, not the alphabet or the digit's value: 9
  // is 0x0A and 0 comes after it as 0x0B. The last three names show that case does not matter.
  const struct {
    const char* name;
    uint8_t make;
  } cases[] = {
      {"esc", 0x01},  {"enter", 0x1C}, {"space", 0x39}, {"up", 0x48},        {"down", 0x50},
      {"left", 0x4B}, {"right", 0x4D}, {"tab", 0x0F},   {"backspace", 0x0E}, {"a", 0x1E},
      {"q", 0x10},    {"m", 0x32},     {"z", 0x2C},     {"p", 0x19},         {"l", 0x26},
      {"1", 0x02},    {"9", 0x0A},     {"0", 0x0B},     {"f1", 0x3B},        {"f10", 0x44},
      {"ESC", 0x01},  {"F5", 0x3F},    {"Y", 0x15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(KeyScanCode(c.name).has_value());
    EXPECT_EQ(*KeyScanCode(c.name), c.make);
  }
  // A name has to match as a whole, and f0 and f11 lie just outside the accepted function keys.
  // The last entry is a single letter to the eye but several bytes in UTF-8.
  for (const char* bad : {"", "escape", "f11", "f0", "shift", "aa", "-", "ü"})
    EXPECT_FALSE(KeyScanCode(bad).has_value()) << bad;
}

TEST(KeyScriptTest, SecondsAreReadExactlyToTheNanosecond) {
  const struct {
    const char* text;
    int64_t ns;
  } good[] = {
      {"0", 0},
      {"12.5", 12'500'000'000},
      {"0.001", 1'000'000},
      {"3.000000001", 3'000'000'001},
      {"1.0000000019", 1'000'000'001},  // below a nanosecond is dropped
      {"007", 7'000'000'000},
      {"9223372035", 9'223'372'035'000'000'000},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(ParseSeconds(c.text).has_value());
    EXPECT_EQ(*ParseSeconds(c.text), c.ns);
  }
  // Digits are required on both sides of a point, and signs, exponents and blanks are refused. An
  // int64_t holds about 9223372036.85 s in nanoseconds, so 9223372037 would overflow, and the last
  // number is too large even before scaling.
  for (const char* bad : {"", ".5", "1.", "-1", "+1", "1e3", "1,5", " 1", "1 ", "nan", "1.2.3",
                          "9223372037", "99999999999999999999"})
    EXPECT_FALSE(ParseSeconds(bad).has_value()) << bad;
}

TEST(KeyScriptTest, GoodScriptsBecomePressAndReleaseInTimeOrder) {
  // Each press is followed 50 ms later by its release, the same code with 0x80 added. In the last
  // case the press at 1.05 s is written first, yet the release due then must precede it; otherwise
  // the key would seem pressed twice and then let go.
  const struct {
    const char* spec;
    std::vector<KeyEvent> events;
  } cases[] = {
      {"esc@12.5", {{12'500 * kMs, 0x01}, {12'550 * kMs, 0x81}}},
      {"esc@12.5,enter@1,down@0.5",
       {{500 * kMs, 0x50},
        {550 * kMs, 0xD0},
        {1000 * kMs, 0x1C},
        {1050 * kMs, 0x9C},
        {12'500 * kMs, 0x01},
        {12'550 * kMs, 0x81}}},
      // Overlapping presses interleave; equal times keep the script's order.
      {"a@0,b@0.02", {{0, 0x1E}, {20 * kMs, 0x30}, {50 * kMs, 0x9E}, {70 * kMs, 0xB0}}},
      {"x@1,y@1", {{1000 * kMs, 0x2D}, {1000 * kMs, 0x15}, {1050 * kMs, 0xAD}, {1050 * kMs, 0x95}}},
      // A release and a later press at the same moment: the release comes first.
      {"space@1.05,space@1",
       {{1000 * kMs, 0x39}, {1050 * kMs, 0xB9}, {1050 * kMs, 0x39}, {1100 * kMs, 0xB9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<KeyEvent> events;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.spec, events, error)) << error;
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(events.size(), c.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].time_ns, c.events[i].time_ns) << i;
      EXPECT_EQ(events[i].scancode, c.events[i].scancode) << i;
    }
  }
}

TEST(KeyScriptTest, BadScriptsAreRejectedNamingTheFault) {
  // Each message must quote the part at fault. A stray comma leaves an empty entry, quoted as '';
  // a second @ belongs to the time, giving '1@2'; and blanks are not trimmed, so 'esc ' is an
  // unknown key.
  const struct {
    const char* spec;
    const char* mentions;
  } cases[] = {
      {"", "empty"},
      {"esc", "'esc'"},
      {"esc@", "time ''"},
      {"@1", "unknown key ''"},
      {"esc@1,", "''"},
      {",esc@1", "''"},
      {"esc@1,,enter@2", "''"},
      {"escape@1", "unknown key 'escape'"},
      {"f11@1", "unknown key 'f11'"},
      {"esc@-1", "time '-1'"},
      {"esc@1e2", "time '1e2'"},
      {"esc@1@2", "time '1@2'"},
      {"esc @1", "unknown key 'esc '"},
      {"esc@9223372036", "time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    // The list starts with a marker event. Scripts such as "esc@1," begin with a good entry, and
    // the marker shows that nothing of it reaches the caller when a later entry fails.
    std::vector<KeyEvent> events = {{7, 7}};
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.spec, events, error));
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    ASSERT_EQ(events.size(), 1u);  // left as it was
    EXPECT_EQ(events[0].time_ns, 7);
  }
}

}  // namespace
}  // namespace sf::hosts
