// The end scroller: 51 lines of credits and greetings in a proportional font scroll up
// through the screen without end, while every row wobbles sideways and every pair of columns
// up and down along a sine. One frame per retrace, until a key waits in the BIOS buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace sf {

// Runs the scroller until a key is waiting in the BIOS keyboard buffer (with the break key
// installed, only Escape ends it, through the break path); then gives everything back and
// returns in text mode.
void DoOuttro();
// The end scroller never ends, so it hands on nothing.
void OuttroLeaves();

namespace outtro {

constexpr int atekst = 50;         // the last line number of the text table
constexpr int kFontBytes = 12671;  // the glyph bitmaps of "font10.dat"
constexpr int kStripRows = 20;     // the line strip: 320 x 20
constexpr int kStripBytes = 320 * kStripRows;
constexpr int kSineSteps = 180;
constexpr int kMaxLineWidth = 280;      // the widest line of the table (summed glyph widths)
constexpr int kScrollBufferRows = 400;  // the rows of the buffer behind the scroll page

// The text table: credits and greetings, empty lines for spacing.
extern const std::array<std::string_view, atekst + 1> tekst;

// The stage's state, reset at its entry.
struct State {
  // The sine table of both wobbles: 10 + 10 sin, values 0..20.
  std::array<uint8_t, kSineSteps> tabel2{};
  // Row and column phases into tabel2 (even, 0..178).
  uint16_t teller1{}, teller2{};
  // The next text line to print (0..50) and the strip row to feed in next (0..19).
  uint16_t txtregel{}, txthoogtel{};
  // The scroll page, the row-wobbled page and the line strip while the scroller runs; else
  // nullptr.
  uint8_t* page2{};
  uint8_t* page1{};
  uint8_t* page3{};
  std::unique_ptr<uint8_t[]> pal{};        // the palette of the font
  std::unique_ptr<uint8_t[]> page2_mem{};  // storage behind page2 (kScrollBufferRows rows),
  std::unique_ptr<uint8_t[]> page1_mem{};  // page1 and page3
  std::unique_ptr<uint8_t[]> page3_mem{};
  std::unique_ptr<uint8_t[]> font{};  // the glyph bitmaps
  uint16_t tabeltel = 0;              // the running index into tabel2 while a frame wobbles
};
extern State state;

// Metrics of a character of the font: width, height, offset of its glyph in the font and its
// top row in the strip. Returns false when there is no glyph: the space (width 6) and any
// character the font lacks, which is spaced like a space.
bool getcharinfo(char chr, uint16_t& w, uint16_t& h, uint16_t& offs, uint16_t& y);
// Draws a line of text centred on column 144 + half a glyph gap into the strip, with the
// font loaded by begin(); glyphs are clipped at the strip's left and right edges.
void print(std::string_view txt, uint8_t* strip);
// Moves rows 2..199 of the page up one row, then puts strip row `row` (0..19) into row 198.
void scroll(uint8_t* page, const uint8_t* strip, uint16_t row);
// scroll(page2, strip, row) as the scroller runs it: page2 is a window that slides one row
// down its taller buffer (page2_mem) at each scroll, with its first and last rows carried
// along, and goes back to the buffer's top when it reaches the bottom; so a scroll moves
// three rows, and the whole page only once in 200 scrolls.
void scrollDown(const uint8_t* strip, uint16_t row);
// Clears the strip.
void clspage3(uint8_t* strip);
// Fills tabel2.
void precalcsin();
// Each row of src into dst, moved sideways by tabel2 from phase `start` on.
void rowwobble(const uint8_t* src, uint8_t* dst, uint16_t start);
// Each pair of columns of src into dst, moved up or down by tabel2 from phase `start` on.
void columnwobble(const uint8_t* src, uint8_t* dst, uint16_t start);

// Everything before the first frame: pages and tables, mode 13h, the font and its palette.
void begin();
// One frame: the retrace wait, the next strip row (and a new line every 20 frames), the
// scroll, both wobbles into the screen and the next phases.
void frame();
// Gives everything back and switches to text mode.
void finish();

}  // namespace outtro
}  // namespace sf
