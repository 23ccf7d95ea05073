// Real-time runs in a window: the clock, the refresh, and keys from the window to the machine.
// Each test needs a display (CI runs them under Xvfb) and skips without one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "hosts/picture/picture.h"
#include "hosts/player/realtime_host.h"
#include "hosts/player/run_clock.h"
#include "hosts/sdl/realtime.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs
using namespace sf::picture;  // the picture as every host shows it
namespace {

std::string no_display;  // why the last run could not open its window

// Keeps one connection to the display for the whole test program. Without it every run closes
// the last connection, and an X server (Xvfb by default) resets then and may refuse the next
// run's connection for a moment.
class DisplayConnection : public ::testing::Environment {
 public:
  void SetUp() override { open_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
  void TearDown() override {
    if (open_) SDL_Quit();
  }

 private:
  bool open_ = false;
};
[[maybe_unused]] ::testing::Environment* const display_connection =
    ::testing::AddGlobalTestEnvironment(new DisplayConnection);

// Runs `program` on a real-time machine in mode 13h; nullopt when there is no display.
template <typename F>
std::optional<int> runWithMachine(F program, RealTimeStats* stats = nullptr,
                                  RealTimeOptions options = RealTimeOptions{}) {
  if (options.scale == 0) options.scale = 2;
  options.setup_stage = std::string(kSetupStageName);
  try {
    return runRealTime(
        options, {},
        [&](Host& host) {
          Machine m(host);
          setMachine(&m);
          m.setMode(VideoMode::Mode13h);
          const int result = program(m);
          setMachine(nullptr);
          return result;
        },
        stats);
  } catch (const RealTimeError& e) {
    no_display = e.what();
    return std::nullopt;
  }
}

#define RUN_OR_SKIP(result, ...)                                 \
  const std::optional<int> result = runWithMachine(__VA_ARGS__); \
  if (!result) GTEST_SKIP() << no_display;

std::vector<uint8_t> keys_seen;  // scan codes the test's keyboard handler received
void recordKey() { keys_seen.push_back(machine::machine().keyboardPort()); }

// Waits in 10 ms steps, at most about a second, for `count` scan codes.
void waitForKeys(Machine& m, size_t count) {
  for (int i = 0; i < 100 && keys_seen.size() < count; ++i) m.delay(10);
}

TEST(SdlRealTimeTest, RefreshesFollowTheWallClockAndReachTheWindow) {
  constexpr int kWaits = 35;  // half a second of refreshes
  int64_t elapsed = 0;
  uint32_t refreshes = 0, count_at_end = 0;
  int64_t now_at_end = 0;
  RealTimeStats stats;
  RUN_OR_SKIP(
      result,
      [&](Machine& m) {
        m.waitRetrace();
        const int64_t t0 = m.now();
        const uint32_t n0 = m.refreshCount();
        for (int i = 0; i < kWaits; ++i) {
          for (int p = 0; p < kPageSize; p += 97) m.vram()[p] = static_cast<uint8_t>(i + p);
          m.waitRetrace();
        }
        elapsed = m.now() - t0;
        refreshes = m.refreshCount() - n0;
        count_at_end = m.refreshCount();
        now_at_end = m.now();
        return 7;
      },
      &stats);
  EXPECT_EQ(*result, 7);
  // Every wait with a changed page takes a refresh of its own, and they are 14.27 ms apart in
  // real time: the host slept rather than skipping ahead.
  EXPECT_GE(refreshes, static_cast<uint32_t>(kWaits));
  EXPECT_GE(elapsed, Machine::refreshTime(kWaits - 1));
  EXPECT_LT(elapsed, 5'000'000'000LL);
  // The machine has delivered exactly the refreshes that are due by its clock.
  EXPECT_LE(Machine::refreshTime(count_at_end - 1), now_at_end);
  EXPECT_GE(Machine::refreshTime(count_at_end + 1), now_at_end);
  // Pictures reached the window, never more than one per refresh.
  EXPECT_FALSE(stats.renderer.empty());
  EXPECT_GE(stats.frames_changed, static_cast<uint64_t>(kWaits));
  EXPECT_GE(stats.frames_presented, 1u);
  EXPECT_LE(stats.frames_presented, stats.frames_changed);
  EXPECT_LE(stats.frames_changed, stats.refreshes);
}

// Both ways a window is closed, the window manager's close and SDL_QUIT (also what SIGINT
// becomes), arrive as one press and release of Escape.
TEST(SdlRealTimeTest, ClosingTheWindowIsEscape) {
  for (const bool quit_event : {false, true}) {
    SCOPED_TRACE(quit_event ? "SDL_QUIT" : "window close");
    keys_seen.clear();
    bool requested = false;
    RUN_OR_SKIP(result, [&](Machine& m) {
      m.setKeyboardHandler(recordKey);
      m.delay(20);
      if (quit_event) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        requested = SDL_PushEvent(&e) == 1;
      } else {
        requested = requestWindowCloseForTesting();
      }
      waitForKeys(m, 2);
      m.delay(50);  // nothing more follows
      return 0;
    });
    EXPECT_TRUE(requested);
    EXPECT_EQ(keys_seen, (std::vector<uint8_t>{0x01, 0x81}));
  }
  EXPECT_FALSE(requestWindowCloseForTesting());  // no run in progress
}

void pushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// On the setup screen a close (or SDL_QUIT: SIGINT, SIGTERM) ends the program at once, in text
// mode, without the Escape that would confirm the setup there; once the show runs it is Escape.
TEST(SdlRealTimeTest, ClosingOnTheSetupScreenEndsTheProgramAtOnce) {
  for (const bool quit_event : {false, true}) {
    SCOPED_TRACE(quit_event ? "SDL_QUIT" : "window close");
    keys_seen.clear();
    int64_t asked_at = 0, ended_at = 0;
    RUN_OR_SKIP(result, [&](Machine& m) {
      m.setKeyboardHandler(recordKey);
      m.event(ShowEvent::stageBegin(kSetupStageName));
      m.delay(20);
      asked_at = m.now();
      if (quit_event) {
        pushQuit();
      } else {
        requestWindowCloseForTesting();
      }
      try {
        for (int i = 0; i < 200; ++i) m.delay(10);
      } catch (const ProgramExit& e) {
        ended_at = m.now();
        return 100 + e.code();
      }
      return -1;
    });
    EXPECT_EQ(*result, 100);
    EXPECT_LT(ended_at - asked_at, 500'000'000);
    EXPECT_TRUE(keys_seen.empty()) << "the setup screen saw a key";
  }
  // After the setup screen the close is the show's break key again.
  keys_seen.clear();
  RUN_OR_SKIP(result, [&](Machine& m) {
    m.setKeyboardHandler(recordKey);
    m.event(ShowEvent::stageBegin(kSetupStageName));
    m.event(ShowEvent::stageEnd(kSetupStageName));
    m.delay(20);
    requestWindowCloseForTesting();
    waitForKeys(m, 2);
    return 0;
  });
  EXPECT_EQ(keys_seen, (std::vector<uint8_t>{0x01, 0x81}));
}

// The pointer is hidden over the running show and comes back when it moves; the setup screen
// keeps it.
TEST(SdlRealTimeTest, ThePointerHidesOverTheShowAndShowsWhenMoved) {
  bool hidden_in_show = false, hidden_after_move = true, hidden_on_setup = true;
  RUN_OR_SKIP(result, [&](Machine& m) {
    m.delay(400);
    hidden_in_show = pointerHiddenForTesting();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = 0;
    e.motion.xrel = 5;
    SDL_PushEvent(&e);
    m.delay(400);
    hidden_after_move = pointerHiddenForTesting();
    m.event(ShowEvent::stageBegin(kSetupStageName));
    m.delay(2500);  // longer than the pointer stays after a move
    hidden_on_setup = pointerHiddenForTesting();
    return 0;
  });
  EXPECT_TRUE(hidden_in_show);
  EXPECT_FALSE(hidden_after_move);
  EXPECT_FALSE(hidden_on_setup);
}

// A scale whose window would not fit the desktop opens the largest that fits, and says so.
TEST(SdlRealTimeTest, AScaleLargerThanTheDesktopIsClampedToIt) {
  RealTimeStats stats;
  RealTimeOptions options;
  options.scale = 16;
  ::testing::internal::CaptureStderr();
  const std::optional<int> result = runWithMachine(
      [](Machine& m) {
        m.delay(50);
        return 0;
      },
      &stats, options);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!result) GTEST_SKIP() << no_display;
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  const int fits = defaultWindowScale(usable.w, usable.h);
  ASSERT_LT(fits, 16);
  EXPECT_EQ(stats.window_scale, fits);
  EXPECT_EQ(err, "starfold: a window of scale 16 (5120 x 3840) is larger than the desktop (" +
                     std::to_string(usable.w) + " x " + std::to_string(usable.h) + "): scale " +
                     std::to_string(fits) + " (" + std::to_string(320 * fits) + " x " +
                     std::to_string(240 * fits) + ")\n");
}

SDL_Event keyEvent(bool down, SDL_Scancode sc, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(sc);
  e.key.keysym.mod = mod;
  return e;
}

// Make and break codes in order; repeats and the host's Alt+Enter never reach the machine.
TEST(SdlRealTimeTest, HostKeysBecomeScanCodes) {
  keys_seen.clear();
  const std::vector<SDL_Event> typed = {
      keyEvent(true, SDL_SCANCODE_A),
      keyEvent(true, SDL_SCANCODE_A, KMOD_NONE, true),
      keyEvent(false, SDL_SCANCODE_A),
      keyEvent(true, SDL_SCANCODE_LALT, KMOD_LALT),
      keyEvent(true, SDL_SCANCODE_RETURN, KMOD_LALT),
      keyEvent(false, SDL_SCANCODE_RETURN, KMOD_LALT),
      keyEvent(false, SDL_SCANCODE_LALT),
      keyEvent(true, SDL_SCANCODE_RETURN),
      keyEvent(false, SDL_SCANCODE_RETURN),
      keyEvent(true, SDL_SCANCODE_UP),
      keyEvent(false, SDL_SCANCODE_UP),
      keyEvent(true, SDL_SCANCODE_APPLICATION),  // no such key on the emulated keyboard
      keyEvent(false, SDL_SCANCODE_APPLICATION),
      keyEvent(true, SDL_SCANCODE_ESCAPE),
      keyEvent(false, SDL_SCANCODE_ESCAPE),
  };
  const std::vector<uint8_t> expected = {0x1E, 0x9E, 0x38, 0xB8, 0x1C,
                                         0x9C, 0x48, 0xC8, 0x01, 0x81};
  RUN_OR_SKIP(result, [&](Machine& m) {
    m.setKeyboardHandler(recordKey);
    m.delay(20);
    for (SDL_Event e : typed) SDL_PushEvent(&e);
    waitForKeys(m, expected.size());
    m.delay(50);
    return 0;
  });
  EXPECT_EQ(keys_seen, expected);
}

}  // namespace
}  // namespace sf::sdl

namespace sf::sdl {
namespace {

// A show thread that comes late to a scripted key gets it then, and the keys after it keep their
// spacing after it: keys meant to come apart never come in one call (the setup screen would
// drop the second). Needs no display.
TEST(SdlRealTimeKeysTest, AScriptedKeyHandedOverLateMovesTheLaterOnesByItsDelay) {
  FrameExchange exchange;
  RunClock clock;
  RealTimeHost host(exchange, clock, [] {});
  host.setScriptedKeys(
      {{100'000'000, 0x50}, {150'000'000, 0xD0}, {400'000'000, 0x50}, {400'000'000, 0x1C}});
  std::vector<KeyEvent> out;
  host.pollKeys(1'000'000'000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].scancode, 0x50);
  EXPECT_EQ(host.nextKeyTime(), 1'050'000'000);
  out.clear();
  host.pollKeys(1'050'000'000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].scancode, 0xD0);
  EXPECT_EQ(host.nextKeyTime(), 1'300'000'000);
  out.clear();
  // Keys meant for one moment still come together.
  host.pollKeys(1'300'000'000, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].scancode, 0x50);
  EXPECT_EQ(out[1].scancode, 0x1C);
  EXPECT_EQ(host.nextKeyTime(), -1);
}

}  // namespace
}  // namespace sf::sdl
