// The plasma and greetings effect.
#include "effects/plasma.h"

#include <cmath>
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "effects/row_copy.h"
#include "globalva.h"
#include "machine/machine.h"
#include "music/music.h"

namespace sf {

plasma::State plasma::state;
using plasma::state;

// Invented handles and groups.
const std::array<std::string_view, kGreetingCount> Greetings = {
    "Greetings to:", "Quorx",      "Vepla",        "Mirthwax", "Lunfrid",  "Zok",      "Trelvo",
    "Obsquin",       "Gravelmoth", "Jyv",          "Kelpfox",  "Oru",      "Wimb",     "Flonder",
    "Drizk",         "Yarrowby",   "Nebulawhisks", "Tzam",     "Corvinel", "Plimsoda", "Hexbun",
    "Mufl",          "Ashtangle",  "Quillmere",    "Dunstrow", "Brask",    "Zindle"};

namespace {

constexpr uint8_t kTextColour = 200;
constexpr uint16_t kBeatTicks = 32;

// Every tick: the fade countdown runs down, and every 32 ticks the beat flag goes up. The
// emulated interrupt controller needs no end-of-interrupt.
void Handler() {
  state.IFC = static_cast<int16_t>(state.IFC - 1);
  ++shared.ICount;
  if (shared.ICount == kBeatTicks) {
    state.Next = true;
    shared.ICount = 0;
  }
}

void retraceAndDraw() {
  Retrace();
  DrawPlasma();
}

// Fades in the layer whose component `c` (0 red, 1 green, 2 blue) lights entries
// 64c .. 64c + 63, in 32 steps with the plasma running.
void fadeInLayer(int c) {
  for (int i = 64 * c; i < 64 * c + 64; ++i)
    shared.TPal[3 * i + c] = static_cast<uint8_t>(i - 64 * c);
  PrepareFade(CurrentPalet(), shared.TPal, 32);
  for (int n = 0; n < 32; ++n) {
    DrawPlasma();
    SingleFade();
  }
}

}  // namespace

void getfont() { state.FontPtr = machine::machine().font8x16(); }

void DrawPlasma() {
  const uint8_t* const P = state.PSinus.data();
  // The column factors are the same on every row: look them up once per frame.
  uint8_t c3[160], c1[160], c2[160];
  for (int x = 0; x < 160; ++x) {
    const int b = 160 - x;
    c3[x] = P[(state.T3 + b) & 255];
    c1[x] = P[(state.T1 + b) & 255];
    c2[x] = P[(state.T2 + b) & 255];
  }
  // A cell's two top pixels are one 16-bit word; its bottom-left pixel is the low byte of a
  // word whose high byte, the text layer, is stored back as it was. Whole rows go through
  // word buffers so that the loops run on vectors.
  alignas(16) uint16_t top_words[160], bottom_words[160];
  for (int y = 0; y < 100; ++y) {
    const int a = 100 - y;
    const uint16_t r1 = P[(state.T1 + a) & 255];
    const uint16_t r2 = P[(state.T2 + a) & 255];
    const uint16_t r3 = P[(state.T3 + a) & 255];
    uint8_t* top = Screen + 640 * y;
    uint8_t* bottom = top + 320;
    CopyRow(reinterpret_cast<uint8_t*>(bottom_words), bottom, sizeof bottom_words);
    for (int x = 0; x < 160; ++x) {
      const auto red = static_cast<uint16_t>(static_cast<uint16_t>(r1 * c3[x]) >> 10);
      const auto green = static_cast<uint16_t>(64 + (static_cast<uint16_t>(r2 * c1[x]) >> 10));
      const auto blue = static_cast<uint16_t>(128 + (static_cast<uint16_t>(r3 * c2[x]) >> 10));
      top_words[x] = static_cast<uint16_t>(red | (green << 8));
      bottom_words[x] = static_cast<uint16_t>((bottom_words[x] & 0xFF00) | blue);
    }
    CopyRow(top, reinterpret_cast<const uint8_t*>(top_words), sizeof top_words);
    CopyRow(bottom, reinterpret_cast<const uint8_t*>(bottom_words), sizeof bottom_words);
  }
  state.T1 = static_cast<uint8_t>(state.T1 + 4);
  state.T2 = static_cast<uint8_t>(state.T2 - 1);
  state.T3 = static_cast<uint8_t>(state.T3 + 4);
}

void DrawGreeting(std::string_view s, int32_t XO, int32_t YO, uint8_t colour) {
  for (size_t I = 1; I <= s.size(); ++I) {
    const uint8_t* glyph = state.FontPtr + static_cast<uint8_t>(s[I - 1]) * 16;
    for (int i = 0; i < 8; ++i) {
      const int32_t col = XO + 16 * static_cast<int32_t>(I) + 2 * i;
      // The placement range lets a long text reach column 329. Mended: such pixels are left
      // out rather than wrapped onto the next row or written past the end of the screen.
      if (col < 0 || col > 319) continue;
      for (int j = 0; j < 16; ++j) {
        const int32_t row = YO + 2 * j;
        if (row < 0 || row > 199) continue;
        if (glyph[j] & (0x80 >> i)) Screen[row * 320 + col] = colour;
      }
    }
  }
}

void DoText(std::string_view s) {
  const std::string text(s);
  const int L = static_cast<int>(text.size());
  // Odd rows and columns only: the text layer of the cells.
  const int32_t YO = Random(68) * 2 + 1;
  const int32_t XO = Random(static_cast<uint16_t>(158 - 8 * L)) * 2 + 1;
  DrawGreeting(text, XO, YO, kTextColour);

  do {
    retraceAndDraw();
  } while (!state.Next);
  state.Next = false;

  Palette(kTextColour, 63, 63, 63);
  state.IFC = 21;
  do {
    state.FC = state.IFC;
    Retrace();
    // Written as a byte, as the DAC port takes it. FC ends at 2 (grey 6) unless a frame
    // takes more than two ticks; a countdown below 0 then gives the byte's low bits.
    const uint8_t v = static_cast<uint8_t>(3 * state.FC);
    Palette(kTextColour, v, v, v);
    DrawPlasma();
  } while (state.FC > 2);

  DrawGreeting(text, XO, YO, 0);
}

void PlasmaLeaves() {}

void DoPlasma() {
  plasma::state = {};
  getfont();
  state.Next = false;

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
  std::memset(Screen, 0, kPageBytes);

  for (int i = 0; i < 256; ++i) {
    state.PSinus[i] = static_cast<uint8_t>(std::lrint(std::sin(i * 6.283 / 255) * 127 + 128));
  }
  state.T1 = state.T2 = state.T3 = 0;

  GetPal(shared.TPal);
  for (int c = 0; c < 3; ++c) fadeInLayer(c);

  Palette(kTextColour, 0, 0, 0);
  // Kept: ICount still holds the previous effect's closing count (63 or more), so the beat
  // stays down until it is cleared below.
  SetTimer(Handler, 70);
  shared.RandSeed = 1000;

  if (!shared.Silence) {
    const MusicWait wait(music::kGreetingsCue);
    do {
      retraceAndDraw();
    } while (MusicOrder(255) != music::kGreetingsCue.order);
  }

  shared.ICount = 0;
  for (std::string_view g : Greetings) DoText(g);

  CleanUpTimer();

  if (!shared.Silence) {
    const MusicWait wait(music::kPlasmaEndCue);
    do {
      retraceAndDraw();
    } while (
        !(MusicOrder(255) == music::kPlasmaEndCue.order && MusicRow() >= music::kPlasmaEndCue.row));
  }

  std::memset(shared.TPal, 0, kPaletteBytes);
  PrepareFade(CurrentPalet(), shared.TPal, 64);
  for (int n = 0; n < 64; ++n) {
    DrawPlasma();
    SingleFade();
  }
}

}  // namespace sf
