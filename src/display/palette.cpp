// DAC access and palette fades. All fades keep each component in 8.8 fixed point: the high
// byte is the 6-bit DAC value, the low byte the fraction.
#include "display/palette.h"

#include <cstring>
#include <memory>

#include "globalva.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

uint8_t highByte(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); }

// CurrPal := Source * 256; IncFacs := (Dest * 256 - Source * 256) div NumSteps, truncating.
void prepare(const uint8_t* SourcePal, const uint8_t* DestPal, uint8_t NumSteps) {
  if (NumSteps == 0) throw RuntimeError(kDivisionByZero, "division by zero (fade of 0 steps)");
  for (int i = 0; i < kPaletteBytes; ++i) {
    shared.CurrPal[i] = static_cast<int16_t>(SourcePal[i] * 256);
    shared.IncFacs[i] = static_cast<int16_t>((DestPal[i] * 256 - SourcePal[i] * 256) / NumSteps);
  }
}

// One step: wait for the retrace, write every entry's high bytes, then advance.
void fadeStep() {
  machine::Machine& m = machine::machine();
  m.waitRetrace();
  for (int n = 0; n < 256; ++n) {
    int16_t* c = &shared.CurrPal[3 * n];
    const int16_t* inc = &shared.IncFacs[3 * n];
    m.setDac(static_cast<uint8_t>(n), highByte(c[0]), highByte(c[1]), highByte(c[2]));
    for (int k = 0; k < 3; ++k) c[k] = static_cast<int16_t>(c[k] + inc[k]);
  }
}

}  // namespace

void AllocatePaletteBuffers() {
  shared.palette_buffers = std::make_unique<PaletteBuffers>();
  PaletteBuffers& b = *shared.palette_buffers;
  shared.TPal = b.tpal;
  shared.CurrPal = b.currpal;
  shared.CPal = b.cpal;
  shared.IncFacs = b.incfacs;
  shared.FadeVals = b.fadevals;
}

void Palette(uint8_t ColNum, uint8_t R, uint8_t G, uint8_t B) {
  machine::machine().setDac(ColNum, R, G, B);
}

void SetRGB(uint8_t ColNum, uint8_t R, uint8_t G, uint8_t B) { Palette(ColNum, R, G, B); }

void GetPal(uint8_t* DestPal) { machine::machine().getDac(DestPal); }

uint8_t* CurrentPalet() {
  GetPal(shared.CPal);
  return shared.CPal;
}

void FadeTo(const uint8_t* DestPal) {
  uint8_t current[kPaletteBytes];
  GetPal(current);
  prepare(current, DestPal, kFadeSteps);
  for (int step = 0; step < kFadeSteps; ++step) fadeStep();
}

void PrepareFade(const uint8_t* SourcePal, const uint8_t* DestPal, uint8_t NumSteps) {
  prepare(SourcePal, DestPal, NumSteps);
}

void SingleFade() { fadeStep(); }

void CalcFade(const uint8_t* SourcePal, const uint8_t* DestPal, uint8_t NumSteps) {
  prepare(SourcePal, DestPal, NumSteps);
  // Mended: more steps than FadeVals holds would write past it; the show uses 16, 32 and 64.
  const int steps = NumSteps > kFadeSteps ? kFadeSteps : NumSteps;
  for (int k = 0; k < steps; ++k) {
    uint8_t* out = &shared.FadeVals[kPaletteBytes * k];
    for (int i = 0; i < kPaletteBytes; ++i) {
      shared.CurrPal[i] = static_cast<int16_t>(shared.CurrPal[i] + shared.IncFacs[i]);
      out[i] = highByte(shared.CurrPal[i]);
    }
  }
}

void FadeFrame(uint8_t FrameNr) {
  // Mended: a step past FadeVals would read beyond it; it keeps to the last palette.
  if (FrameNr >= kFadeSteps) FrameNr = kFadeSteps - 1;
  machine::machine().setDacBlock(0, 256, &shared.FadeVals[kPaletteBytes * FrameNr]);
}

void AddBlueRamp(uint8_t* pal) {
  for (int i = 0; i < kRampEntries; ++i) {
    uint8_t* e = pal + 3 * (kRampFirst + i);
    e[0] = static_cast<uint8_t>(i / 3);
    e[1] = static_cast<uint8_t>(i / 2);
    e[2] = static_cast<uint8_t>(i);
  }
}

}  // namespace sf
