// The emulated machine: refresh timing, polls, keyboard, modes and the display switch.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include "machine/vga_palette.h"
#include "support/virtual_host.h"

namespace sf::machine {
namespace {

TEST(MachineTest, RefreshesComeAt70_086Hz) {
  EXPECT_EQ(Machine::refreshTime(0), 0);
  EXPECT_EQ(Machine::refreshTime(1), 14268123);  // 359200 / 25175000 s
  // 70086 refreshes take 1000 s within a few ms.
  EXPECT_NEAR(Machine::refreshTime(70086) / 1e9, 1000.0, 0.01);
}

TEST(MachineTest, DelaysAndPollsMoveVirtualTime) {
  sf::testing::VirtualMachine vm;
  vm.machine.delay(5000);
  EXPECT_EQ(vm.machine.now(), 5'000'000'000);
  EXPECT_EQ(vm.host.refreshes, 351);  // refreshes 0..350 fall in the first 5 s
  const int64_t t = vm.machine.now();
  vm.machine.poll();
  EXPECT_EQ(vm.machine.now(), t);  // the first poll does not yield
  vm.machine.poll();
  vm.machine.poll();
  EXPECT_EQ(vm.machine.now(), t + 2 * kPollYieldNs);
}

TEST(MachineTest, BiosBufferKeepsSixteenKeysWithCharactersAndScanCodes) {
  sf::testing::VirtualMachine vm;
  vm.host.keys = {{0, 0x2A}, {0, 0x1E}, {0, 0x9E}, {0, 0xAA}, {0, 0x1E}, {0, 0x48}};
  for (int i = 0; i < 20; ++i) vm.host.keys.push_back({1000, 0x39});
  ASSERT_TRUE(vm.machine.biosKeyPressed());
  EXPECT_EQ(vm.machine.biosReadKey(), 0x1E00 | 'A');  // shifted a
  EXPECT_EQ(vm.machine.biosReadKey(), 0x1E00 | 'a');
  EXPECT_EQ(vm.machine.biosReadKey(), 0x4800);  // up arrow: extended, character 0
  int spaces = 0;
  while (vm.machine.biosKeyPressed()) {
    EXPECT_EQ(vm.machine.biosReadKey(), 0x3900 | ' ');
    ++spaces;
  }
  EXPECT_EQ(spaces, 13);  // three keys were still waiting when the twenty spaces arrived
}

// A virtual host that sleeps through a key wait at once, as a window does, and takes keys
// typed at `typed` times (not known in advance) at the yield start the sleep ends at.
struct KeyWaitHost : sf::testing::VirtualHost {
  std::vector<machine::KeyEvent> typed;
  size_t next_typed = 0;
  int awaits = 0;
  int64_t awaitKey(int64_t from, int64_t due) override {
    ++awaits;
    int64_t until = due;
    if (next_typed < typed.size() && typed[next_typed].time_ns < due) {
      const int64_t w = std::max(now_, typed[next_typed].time_ns);
      until = std::min(due, from + (w - from + kPollYieldNs - 1) / kPollYieldNs * kPollYieldNs);
    }
    sleepUntil(until);
    return until;
  }
  void pollKeys(int64_t t, std::vector<machine::KeyEvent>& out) override {
    VirtualHost::pollKeys(t, out);
    while (next_typed < typed.size() && typed[next_typed].time_ns <= t)
      out.push_back({t, typed[next_typed++].scancode});
  }
};

// Waiting for a key with one sleep to each refresh ends where the 1 ms polls end, with the
// same refreshes shown: keys due at, between and on the polls' yields, and at a refresh.
TEST(MachineTest, AKeyWaitThatSleepsEndsWhereThePollsEnd) {
  const int64_t start = 3'000'000;  // the wait begins off the refresh grid
  for (const int64_t key_at :
       {start, start + 5 * kPollYieldNs, start + 5 * kPollYieldNs + 1, Machine::refreshTime(20),
        Machine::refreshTime(20) + 400'000, int64_t{900'000'000}}) {
    SCOPED_TRACE(key_at);
    sf::testing::VirtualMachine polled;
    KeyWaitHost sleeping_host;
    Machine sleeping(sleeping_host);
    for (auto* h : {static_cast<sf::testing::VirtualHost*>(&polled.host),
                    static_cast<sf::testing::VirtualHost*>(&sleeping_host)})
      h->keys = {{key_at, 0x39}, {key_at + 50'000'000, 0xB9}};
    polled.machine.delay(3);
    sleeping.delay(3);
    EXPECT_EQ(sleeping.biosReadKey(), polled.machine.biosReadKey());
    EXPECT_EQ(sleeping.now(), polled.machine.now());
    EXPECT_EQ(sleeping_host.refreshes, polled.host.refreshes);
    // One sleep to each refresh, not one to each millisecond.
    EXPECT_LE(sleeping_host.awaits, sleeping_host.refreshes + 2);
  }
}

// A key typed while the machine sleeps is read at the end of the 1 ms yield it was typed in, as
// a key known to come then would be; refreshes go on meanwhile.
TEST(MachineTest, AKeyTypedDuringTheSleepIsReadAtTheNextYield) {
  KeyWaitHost host;
  Machine m(host);
  host.typed = {{500'300'000, 0x1C}};
  m.delay(0);
  EXPECT_EQ(m.biosReadKey(), 0x1C00 | '\r');
  EXPECT_EQ(m.now(), 501'000'000);  // typed at 500.3 ms
  EXPECT_EQ(host.refreshes, 36);    // refreshes 0..35 fall in the first 501 ms
  EXPECT_LE(host.awaits, host.refreshes + 2);
}

uint8_t last_scancode = 0;
int interrupts = 0;
void keyInterrupt() {
  last_scancode = machine::machine().keyboardPort();
  ++interrupts;
}

TEST(MachineTest, AnInstalledKeyboardHandlerSeesEveryByteAtItsTime) {
  sf::testing::VirtualMachine vm;
  interrupts = 0;
  vm.machine.setKeyboardHandler(keyInterrupt);
  vm.host.keys = {{500'000'000, 0x01}, {550'000'000, 0x81}};
  vm.machine.delay(520);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(last_scancode, 0x01);
  vm.machine.delay(100);
  EXPECT_EQ(interrupts, 2);
  EXPECT_EQ(last_scancode, 0x81);
  EXPECT_FALSE(vm.machine.biosKeyPressed());  // nothing reached the BIOS buffer
}

TEST(MachineTest, Mode13hClearsVideoMemoryAndLoadsTheDefaultPalette) {
  sf::testing::VirtualMachine vm;
  vm.machine.vram()[100] = 5;
  vm.machine.setMode(VideoMode::Mode13h);
  EXPECT_EQ(vm.machine.vram()[100], 0);
  const uint8_t* dac = vm.machine.dac();
  const uint8_t expect[][4] = {{1, 0, 0, 42},    {6, 42, 21, 0}, {15, 63, 63, 63}, {16, 0, 0, 0},
                               {31, 63, 63, 63}, {32, 0, 0, 63}, {40, 63, 0, 0},   {104, 0, 0, 28},
                               {176, 0, 0, 16},  {255, 0, 0, 0}};
  for (const auto& e : expect) {
    EXPECT_EQ(dac[3 * e[0]], e[1]) << int(e[0]);
    EXPECT_EQ(dac[3 * e[0] + 1], e[2]) << int(e[0]);
    EXPECT_EQ(dac[3 * e[0] + 2], e[3]) << int(e[0]);
  }
}

TEST(MachineTest, TheDisplayShowsBlackWhileOff) {
  sf::testing::VirtualMachine vm;
  vm.machine.setMode(VideoMode::Mode13h);
  vm.machine.setDac(0, 63, 63, 63);
  vm.machine.setDisplayEnabled(false);
  vm.machine.waitRetrace();
  EXPECT_EQ(vm.host.last_dac[0], 0);
  vm.machine.setDisplayEnabled(true);
  vm.machine.setDac(1, 1, 1, 1);
  vm.machine.waitRetrace();
  EXPECT_EQ(vm.host.last_dac[0], 63);
}

TEST(MachineTest, FontHasPrintableAscii) {
  sf::testing::VirtualMachine vm;
  const uint8_t* font = vm.machine.font8x16();
  for (int c = 33; c < 127; ++c) {
    int bits = 0;
    for (int r = 0; r < 16; ++r) bits += font[c * 16 + r] != 0;
    EXPECT_GT(bits, 0) << char(c);
  }
  for (int r = 0; r < 16; ++r) EXPECT_EQ(font[' ' * 16 + r], 0);
}

}  // namespace
}  // namespace sf::machine
