// Pages and presentation: copies, clears, and how presentations meet the retrace.
#include "display/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "display/palette.h"
#include "globalva.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMode(); }
  testing::VirtualMachine vm;
};

TEST_F(ScreenTest, SetModeGivesTwoPagesAndTheWorkPageSpareBytes) {
  EXPECT_EQ(Screen, vm.machine.vram());
  ASSERT_NE(shared.Screen2, nullptr);
  EXPECT_NE(shared.Screen2, Screen);
  for (int i = 0; i < kPageSpare; ++i) EXPECT_EQ(shared.Screen2[kPageBytes + i], 0);
}

TEST_F(ScreenTest, CopiesAndClears) {
  for (int i = 0; i < kPageBytes; ++i) shared.Screen2[i] = static_cast<uint8_t>(i * 13);
  MoveScreen(Screen, shared.Screen2);  // shows the work page without waiting
  EXPECT_EQ(vm.host.refreshes, 0);
  EXPECT_EQ(0, std::memcmp(Screen, shared.Screen2, kPageBytes));
  Cls(shared.Screen2);
  MoveScreen(shared.Screen2, Screen);  // the visible picture back into the work page
  EXPECT_EQ(shared.Screen2[1], 13);
  Palette(0, 9, 9, 9);
  Cls(Screen);
  for (int i = 0; i < kPageBytes; ++i) ASSERT_EQ(Screen[i], 0);
  EXPECT_EQ(CurrentPalet()[0], 9);  // the palette is not touched
}

TEST_F(ScreenTest, SwapScreenInsideTheRetraceOfTheLastWaitCopiesAtOnce) {
  Retrace();
  const int before = vm.host.refreshes;
  shared.Screen2[0] = 7;
  SwapScreen();  // nothing written to video memory or the DAC since the wait
  EXPECT_EQ(vm.host.refreshes, before);
  EXPECT_EQ(Screen[0], 7);
  shared.Screen2[0] = 8;
  SwapScreen();  // video memory was written: waits for the next retrace
  EXPECT_EQ(vm.host.refreshes, before + 1);
}

TEST_F(ScreenTest, ADirectWriteToVideoMemoryMakesTheNextWaitWait) {
  Retrace();
  const int before = vm.host.refreshes;
  Screen[123] = 99;  // written through the pointer, as the plasma does
  Retrace();
  EXPECT_EQ(vm.host.refreshes, before + 1);
}

// Every way of drawing onto the screen, each writing bytes the screen already holds: each
// frame of such a loop still takes a refresh of its own.
TEST_F(ScreenTest, ALoopDrawingTheSamePictureTakesOneRefreshPerWait) {
  struct Case {
    const char* how;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"through Screen", [] { std::memset(Screen, 0, kPageBytes); }},
      {"one pixel through Screen", [] { Screen[500] = 0; }},
      {"a pointer into Screen",
       [] {
         uint8_t* row = Screen + 320 * 7;
         row[3] = 0;
       }},
      {"Cls", [] { Cls(Screen); }},
      {"MoveScreen", [] { MoveScreen(Screen, shared.Screen2); }},
      {"the machine's pointer", [] { machine::machine().vram()[9] = 0; }},
  };
  Cls(shared.Screen2);
  for (const Case& c : cases) {
    Retrace();
    const int before = vm.host.refreshes;
    for (int frame = 0; frame < 10; ++frame) {
      c.draw();
      Retrace();
    }
    EXPECT_EQ(vm.host.refreshes - before, 10) << c.how;
  }
  // A page pointer taken before the wait and written after it counts too, through the page
  // operations.
  uint8_t* const held = Screen;
  Retrace();
  const int before = vm.host.refreshes;
  for (int frame = 0; frame < 10; ++frame) {
    Cls(held);
    Retrace();
  }
  EXPECT_EQ(vm.host.refreshes - before, 10);
}

TEST_F(ScreenTest, BareWaitsShareARetraceAtMostTwoAtATime) {
  Retrace();
  const int before = vm.host.refreshes;
  for (int i = 0; i < 20; ++i) Retrace();
  EXPECT_EQ(vm.host.refreshes - before, 10);
  // Looking at video memory is not writing it.
  const int looked = vm.host.refreshes;
  int sum = 0;
  for (int i = 0; i < 20; ++i) {
    Retrace();
    sum += vm.machine.vramView()[i];
  }
  EXPECT_EQ(vm.host.refreshes - looked, 10);
  EXPECT_EQ(sum, 0);
}

TEST_F(ScreenTest, AtMostOneFramePerRefresh) {
  // A loop that presents without waiting still shows one frame per refresh.
  const int64_t start = vm.machine.now();
  for (int frame = 0; frame < 70; ++frame) {
    shared.Screen2[0] = static_cast<uint8_t>(frame);
    SwapScreenNoVR();
  }
  EXPECT_GE(vm.host.refreshes, 69);
  EXPECT_LE(vm.host.refreshes, 70);
  EXPECT_GT(vm.machine.now() - start, 980'000'000);
  // A loop of SwapScreen with changing frames: one refresh each.
  const int before = vm.host.refreshes;
  for (int frame = 0; frame < 10; ++frame) {
    shared.Screen2[0] = static_cast<uint8_t>(frame + 100);
    SwapScreen();
  }
  EXPECT_EQ(vm.host.refreshes - before, 10);
}

TEST_F(ScreenTest, WhatARefreshShowsIsVideoMemoryBeforeTheWaitReturns) {
  // A picture drawn right after a retrace is seen at the next refresh.
  int seen = -1;
  vm.host.on_refresh = [&](const machine::Refresh& r) { seen = r.vram[0]; };
  Retrace();
  Screen[0] = 42;
  EXPECT_NE(seen, 42);
  Retrace();
  EXPECT_EQ(seen, 42);
}

}  // namespace
}  // namespace sf
