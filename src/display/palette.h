// DAC access and the three kinds of palette fade, in 8.8 fixed point on 6-bit values: the
// 64-step `FadeTo` that runs by itself, `PrepareFade` + `SingleFade` stepped by the caller, and
// `CalcFade` + `FadeFrame` with the palettes computed in advance and shown by number.
#pragma once

#include <cstdint>

namespace sf {

constexpr int kPaletteBytes = 768;
constexpr int kFadeSteps = 64;

// The storage of the palettes in the shared record (globalva.h): TPal, the shared target
// palette; CPal, 1536 bytes, where CurrentPalet reads the DAC into the first 768; CurrPal and
// IncFacs, the current components of a fade and their per-step increments, 8.8; FadeVals, 64
// palettes for FadeFrame.
struct PaletteBuffers {
  uint8_t tpal[kPaletteBytes];
  int16_t currpal[kPaletteBytes];
  uint8_t cpal[2 * kPaletteBytes];
  int16_t incfacs[kPaletteBytes];
  uint8_t fadevals[kFadeSteps * kPaletteBytes];
};

// Allocates the buffers above and points the shared palettes at them (called by SetMode).
void AllocatePaletteBuffers();

void Palette(uint8_t ColNum, uint8_t R, uint8_t G, uint8_t B);
void SetRGB(uint8_t ColNum, uint8_t R, uint8_t G, uint8_t B);
void GetPal(uint8_t* DestPal);
uint8_t* CurrentPalet();
void FadeTo(const uint8_t* DestPal);
void PrepareFade(const uint8_t* SourcePal, const uint8_t* DestPal, uint8_t NumSteps);
void SingleFade();
void CalcFade(const uint8_t* SourcePal, const uint8_t* DestPal, uint8_t NumSteps);
void FadeFrame(uint8_t FrameNr);

// The blue ramp of the torus and the voxel landscape: entries 129 + i := (i div 3, i div 2, i),
// i = 0..63.
constexpr int kRampFirst = 129;
constexpr int kRampEntries = 64;
void AddBlueRamp(uint8_t* pal);

}  // namespace sf
