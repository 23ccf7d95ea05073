// The intro: the credits. Six pre-drawn sprites are shown one after the other, each bent by a
// two-way sine wave that calms down and, before the next credit, builds up again. The waved
// picture is accumulated into a glow page that darkens by a fixed step every frame and
// brightens towards the waved picture, so the letters glow and leave soft trails. Fifty
// single-pixel stars drift to the right in front. At the end every pixel value is lowered to 0.
// The phases run on ticks of the intro's own 35 Hz timer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "display/pages.h"

namespace sf {

// Runs the whole intro. Returns with the screen black, the timer removed and the intro's
// memory given back; the work page keeps the final credit.
void DoIntro();
// What the intro hands on, for runs without it: the generator as its stars leave it (the
// fire's stars come from it), made by the intro's own star set-up.
void IntroLeaves();

namespace intro {

constexpr int kSineSteps = 180;  // one sine period of the wave
constexpr int kStars = 50;
constexpr uint16_t kStarRange = 10240;  // star positions in 1/32 pixel: 0..10239
constexpr uint16_t kTimerRate = 35;     // ticks per second in every phase
constexpr int16_t kMaxStrength = 50;    // the strongest wave
constexpr int kCredits = 6;

// The stage's state, reset at its entry.
struct State {
  // The wave's current sine table: tabel[i] = sin(i / 180 * 6.283) * amp.
  std::array<int16_t, kSineSteps> tabel{};
  // The tables of the strengths 0..kMaxStrength made so far, each as tabel takes it.
  std::array<std::array<int16_t, kSineSteps>, kMaxStrength + 1> sines{};
  std::array<bool, kMaxStrength + 1> sine_made{};
  // The stars: position in 1/32 pixel, row, speed in 1/32 pixel per frame.
  std::array<uint16_t, kStars> xstars{}, ystars{}, vstars{};
  // Wave phases the handlers advance (row, column) and the column phase of the frame; the row
  // phase of the frame is the shared `tel`.
  uint16_t itel{}, itel2{}, tel2{};
  // Intro ticks since the first credit or the last build began: times the holds.
  uint16_t GlobalCount{};
  // The frame's copy of ICount: the wave strength (signed, so a countdown past 0 reads below 0).
  int16_t uitwijk{};
  uint8_t* page = nullptr;                         // the credit page: the shared work page
  std::unique_ptr<uint8_t[]> page2{};              // the wave page
  std::unique_ptr<uint8_t[]> page3{};              // the glow page, values 0..63
  std::array<CompiledSprite, kCredits> sprites{};  // the credit sprites as loaded
  int textnr = 0;                                  // the credit being shown
  // The wave's column pass: the window rows as the row pass left them, set aside.
  std::array<uint8_t, 320 * 200> wave_window{};
};
extern State state;

// Every pixel value v of the page becomes max(v - 4, 0).
void fade2dark(uint8_t* page);
// Brightens dest towards src: where e < s, e := min(e + (s shr 3), 63).
void copypageblur(const uint8_t* src, uint8_t* dest);
// tabel := one sine period of amplitude amp, rounded to the nearest integer.
void precalcsin(int16_t amp);
// Random start positions for the stars.
void initstars();
// Moves every star and plots it on the visible screen in colour speed + 63.
void proceedstars();
// The two-pass sine wave of the window at (x0, y0), quads x 4 pixels wide and rows high, from
// src into dst (which the caller has cleared). A table whose
// values would take a write off the page is a run-time error.
void wave(int16_t x0, int16_t y0, int16_t quads, int16_t rows, uint16_t phase1, uint16_t phase2,
          const uint8_t* src, uint8_t* dst);
// Loads "intro.pal" into the DAC.
void loadpalette();
// Loads the six credit sprites from the archive / gives them back.
void loadspr();
void unloadspr();

// Tick handlers: calm (ICount - 1), hold and build (ICount + 1); all three count GlobalCount
// and step the phases.
void Handler1();
void Handler2();
void Handler3();

// Reserves the intro's pages, cleared; the work page must exist.
void allocate();
// One frame of any phase; `sine` rebuilds the wave table from the strength first.
void frame(bool sine);
// Gives back the pages and the sprites.
void release();
// Whether any of the intro's pages or sprites is held.
bool memoryHeld();

}  // namespace intro
}  // namespace sf
