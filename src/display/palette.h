// DAC access and the three kinds of palette fade, in 8.8 fixed point on 6-bit values: the
// 64-step `FadeTo` that runs by itself, `PrepareFade` + `SingleFade` stepped by the caller, and
// `CalcFade` + `FadeFrame` with the palettes computed in advance and shown by number.
#pragma once

#include <cstdint>

namespace sf {

constexpr int kPaletteBytes = 768;

extern uint8_t* TPal;      // the shared target palette, 768 bytes
extern uint8_t* CPal;      // 1536 bytes; CurrentPalet reads the DAC into the first 768
extern int16_t* CurrPal;   // 768 current components of the fade, 8.8
extern int16_t* IncFacs;   // 768 per-step increments, 8.8
extern uint8_t* FadeVals;  // 64 palettes of 768 bytes for FadeFrame

// Allocates the buffers above (called by SetMode).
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

}  // namespace sf
