// Palette access and the three fades.
#include "display/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "display/screen.h"
#include "globalva.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;

class PaletteTest : public ::testing::Test {
 protected:
  // The vm member is constructed with the fixture, before SetUp runs, so SetMode already has a
  // machine to work on.
  void SetUp() override { SetMode(); }
  Pal dac() {
    Pal p;
    GetPal(p.data());
    return p;
  }
  void setDac(const Pal& p) {
    for (int n = 0; n < 256; ++n) Palette(n, p[3 * n], p[3 * n + 1], p[3 * n + 2]);
  }
  // A palette with every 6-bit value in use.
  static Pal ramp(int shift) {
    // 7 shares no factor with 64, so 64 neighbouring components take each value once. Two ramps
    // differ by the shift, or by the shift less 64 where it wraps: ramp(29) lies 29 above or 35
    // below ramp(0).
    Pal p;
    for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7 + shift) % 64);
    return p;
  }
  testing::VirtualMachine vm;
};

TEST_F(PaletteTest, PaletteAndSetRGBWriteOneEntry) {
  Palette(5, 1, 2, 3);
  SetRGB(6, 63, 0, 62);
  Pal p = dac();
  EXPECT_EQ(p[15], 1);
  EXPECT_EQ(p[16], 2);
  EXPECT_EQ(p[17], 3);
  EXPECT_EQ(p[18], 63);
  EXPECT_EQ(p[20], 62);
}

TEST_F(PaletteTest, CurrentPaletReturnsTheSameBufferWithTheLaterReading) {
  Palette(0, 10, 11, 12);
  uint8_t* first = CurrentPalet();
  Palette(0, 20, 21, 22);
  uint8_t* second = CurrentPalet();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second[0], 20);
}

TEST_F(PaletteTest, FadeToEndsOnTargetForFallingAndOneBelowForRising) {
  Pal black{}, white;
  white.fill(63);
  setDac(black);
  FadeTo(white.data());
  for (uint8_t v : dac()) ASSERT_EQ(v, 62);
  // CurrPal holds components scaled by 256, so it reaches the full 16128 while the DAC shows 62.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(shared.CurrPal[i], 63 * 256);
  FadeTo(black.data());
  for (uint8_t v : dac()) ASSERT_EQ(v, 0);

  // Mixed: each component rises, falls or stays.
  const Pal from = ramp(0), to = ramp(29);
  setDac(from);
  FadeTo(to.data());
  const Pal got = dac();
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(got[i], to[i] > from[i] ? to[i] - 1 : to[i]) << "component " << i;
}

TEST_F(PaletteTest, FadeToTakes64RefreshesAndChangesNothingOnTheSamePalette) {
  const Pal p = ramp(3);
  setDac(p);
  vm.machine.delay(1);
  // Counted after the delay, so a refresh during the delay is not among the 64.
  const int before = vm.host.refreshes;
  FadeTo(p.data());
  EXPECT_EQ(vm.host.refreshes - before, 64);
  EXPECT_EQ(dac(), p);
}

TEST_F(PaletteTest, CalcFadeToBlack) {
  const Pal p = ramp(1), black{};
  CalcFade(p.data(), black.data(), 64);
  for (int i = 0; i < 768; ++i) {
    // The table holds 768 bytes per step, so row 63 is the last of 64. Row 0 is already one step
    // on: 10 is 2560 in 256ths, and 2560 - 40 = 2520 cuts down to 9.
    ASSERT_EQ(shared.FadeVals[768 * 63 + i], 0);
    ASSERT_EQ(shared.FadeVals[i], p[i] == 0 ? 0 : p[i] - 1) << i;
  }
  FadeFrame(0);
  EXPECT_EQ(0, std::memcmp(dac().data(), shared.FadeVals, 768));
}

TEST_F(PaletteTest, Sixteen_StepTableEndsOnTargetAndLeavesTheRestOfA64StepOne) {
  const Pal p = ramp(2), q = ramp(40), black{};
  CalcFade(p.data(), black.data(), 64);
  std::array<uint8_t, 768> old_palette_20;
  std::memcpy(old_palette_20.data(), shared.FadeVals + 768 * 20, 768);
  // The 16 steps end at row 15, so row 20 must still hold what the 64-step fade left there.
  CalcFade(p.data(), q.data(), 16);
  EXPECT_EQ(0, std::memcmp(shared.FadeVals + 768 * 15, q.data(), 768));
  EXPECT_EQ(0, std::memcmp(shared.FadeVals + 768 * 20, old_palette_20.data(), 768));
}

TEST_F(PaletteTest, SingleFadeShowsTheSourceFirstAndTheTargetOnCallStepsPlusOne) {
  const Pal p = ramp(5), q = ramp(50);
  setDac(p);
  PrepareFade(p.data(), q.data(), 32);
  SingleFade();
  EXPECT_EQ(dac(), p);
  for (int k = 2; k <= 32; ++k) SingleFade();
  Pal got = dac();
  for (int i = 0; i < 768; ++i) {
    // 256 / 32 leaves no remainder, so 32 increments land exactly on q. Component 0 goes from 5 to
    // 50: inc is 360, and call 32 shows (1280 + 31 * 360) >> 8 = 48.
    const int inc = (q[i] * 256 - p[i] * 256) / 32;
    ASSERT_EQ(got[i], (p[i] * 256 + 31 * inc) >> 8) << i;
  }
  SingleFade();
  EXPECT_EQ(dac(), q);
}

TEST_F(PaletteTest, RetraceThenSingleFadeShareOneRetrace) {
  const Pal p = ramp(0), q = ramp(9);
  PrepareFade(p.data(), q.data(), 64);
  Retrace();
  const int before = vm.host.refreshes;
  // Nothing was written since Retrace, so the wait inside this call returns at once.
  SingleFade();
  EXPECT_EQ(vm.host.refreshes, before);
  SingleFade();  // the DAC was written: this one waits
  EXPECT_EQ(vm.host.refreshes, before + 1);
}

TEST_F(PaletteTest, ZeroStepsIsADivisionByZero) {
  const Pal p{};
  // Source and target are equal here, so the error can come only from the step count.
  for (auto fade : {&PrepareFade, &CalcFade}) {
    try {
      fade(p.data(), p.data(), 0);
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), 200);
    }
  }
}

}  // namespace
}  // namespace sf
