// The plasma and greetings: three interleaved sine-product layers (red, green, blue) drawn
// in 2 x 2 cells straight into video memory, the fourth pixel of each cell left to a text
// layer on which the greetings flash one by one on a 32-tick beat.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sf {

constexpr int kGreetingCount = 27;
// The heading, then the greeted names, shown in this order.
extern const std::array<std::string_view, kGreetingCount> Greetings;

// Runs the whole effect; returns with the palette black and the plasma left on the screen.
void DoPlasma();
// The plasma hands on nothing a later stage reads: nothing to do.
void PlasmaLeaves();

// One plasma frame into the screen; then T1 += 4, T2 -= 1, T3 += 4.
void DrawPlasma();

// Shows one greeting at a random place: draws it, waits for the beat, flashes it white and
// fades it out while the plasma runs, then erases it.
void DoText(std::string_view s);

// Draws `s` in the 8 x 16 font onto the text layer of the screen in `colour`, each glyph pixel
// at row YO + 2j, column XO + 16 * (character number from 1) + 2i. Glyph pixels that would
// fall outside the screen (right of column 319 for a long text) are left out.
void DrawGreeting(std::string_view s, int32_t XO, int32_t YO, uint8_t colour);

// Takes the address of the BIOS 8 x 16 font into FontPtr.
void getfont();

namespace plasma {

// The stage's state, reset at its entry.
struct State {
  std::array<uint8_t, 256> PSinus{};  // the plasma's sine table, 1..255
  uint8_t T1 = 0, T2 = 0, T3 = 0;     // phase offsets of the three layers
  const uint8_t* FontPtr = nullptr;   // the BIOS 8 x 16 font (the segment:offset pair)
  bool Next = false;                  // raised every 32 ticks by the plasma's handler
  int16_t IFC = 0;                    // text fade countdown, lowered every tick
  int16_t FC = 0;                     // the frame's copy of IFC
};
extern State state;

}  // namespace plasma

}  // namespace sf
