// The setup screen: the sound device, its base port, IRQ and DMA channel (or no sound at all)
// chosen on the picture "setup4.pcx", which carries the four columns of option labels. The
// program only moves a highlight bar over it (+15 on every pixel under the bar) and recolours
// the chosen option texts by shifting their colour indices by 3. Once the choice is confirmed
// the driver and the music module are loaded through the sound kit.
//
// Keys come from the BIOS keyboard: the break key is not installed yet, so Escape confirms
// like Enter. The same screen serves a person and a script: --sound types its keys here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "music/devices.h"
#include "music/music.h"

namespace sf {

// --- State of the setup screen ---------------------------------------------------------------
namespace setup {

// The stage's state, reset at its entry.
struct State {
  // The screen and its keys
  int16_t xpos{};                     // current column: 0 device, 1 port, 2 IRQ, 3 DMA
  int16_t ypos{};                     // current row in that column
  int16_t realxpos{}, realx2pos{};    // the bar's first and last pixel column
  int16_t realypos{};                 // the bar's top pixel row (it covers 12 rows)
  std::array<int16_t, 4> settings{};  // the chosen row of each column
  uint8_t ch{};                       // the last key's character
  uint8_t sc{};                       // its scan code for extended keys, else 0
  bool eruit{};                       // the user has confirmed
  bool extended_pending{};            // an extended key's scan code waits for the next ReadKey
  uint8_t extended_scan{};            // that scan code
  // The choice and the loads
  std::string MSEName{};  // the driver entry's name; empty for no sound
  uint16_t BasePort{};    // FFFFh: the driver's choice; then as in use
  uint8_t IRQ{};          // 255: the driver's choice; then as in use
  uint8_t DMA{};          // 255: the driver's choice; then as in use
  std::string NAme{};     // the archive's file name handed to the driver load
  uint16_t Status{};      // load flags, then the kit's load status
  GDMHeader Header{};     // the module header the module load fills
};
extern State state;

}  // namespace setup

// --- The choices ------------------------------------------------------------------------------
// The one table of what each column offers: the picture's labels (mkassets draws them), the
// names --sound types and the values the choice stands for all come from here.
constexpr int kSetupColumns = 4;

// One row of a column.
struct SetupChoice {
  const char* label;   // as the picture shows it
  const char* option;  // as --sound names it
  uint16_t value;      // the port, IRQ or DMA it chooses (FFFFh / 255: the driver's choice);
                       // in the device column the row of music::kDevices
};

// The device column: the sound devices in their table's order, then "No sound".
inline constexpr std::array<SetupChoice, music::kDevices.size() + 1> kDeviceChoices = [] {
  std::array<SetupChoice, music::kDevices.size() + 1> rows{};
  for (size_t i = 0; i < music::kDevices.size(); ++i)
    rows[i] = {music::kDevices[i].name, music::kDevices[i].option, static_cast<uint16_t>(i)};
  rows.back() = {"No sound", "none", 0};
  return rows;
}();
inline constexpr std::array<SetupChoice, 7> kPortChoices = {{{"Auto", "auto", 0xFFFF},
                                                             {"210", "210", 0x210},
                                                             {"220", "220", 0x220},
                                                             {"230", "230", 0x230},
                                                             {"240", "240", 0x240},
                                                             {"250", "250", 0x250},
                                                             {"260", "260", 0x260}}};
inline constexpr std::array<SetupChoice, 7> kIrqChoices = {{{"Auto", "auto", 255},
                                                            {"2", "2", 2},
                                                            {"3", "3", 3},
                                                            {"5", "5", 5},
                                                            {"7", "7", 7},
                                                            {"11", "11", 11},
                                                            {"12", "12", 12}}};
inline constexpr std::array<SetupChoice, 5> kDmaChoices = {
    {{"Auto", "auto", 255}, {"1", "1", 1}, {"2", "2", 2}, {"3", "3", 3}, {"5", "5", 5}}};

// Each column: its heading on the picture, its --sound key ("" for the device, which comes
// first) and its rows.
struct SetupColumnChoices {
  const char* heading;
  const char* key;
  std::span<const SetupChoice> rows;
};
inline constexpr std::array<SetupColumnChoices, kSetupColumns> kSetupChoices = {{
    {"Sound device", "", kDeviceChoices},
    {"Port", "port", kPortChoices},
    {"IRQ", "irq", kIrqChoices},
    {"DMA", "dma", kDmaChoices},
}};
constexpr int16_t kNoSoundRow = static_cast<int16_t>(music::kDevices.size());

// --- Geometry ---------------------------------------------------------------------------------
constexpr int16_t kSetupTop = 35;  // pixel row of row 0
constexpr int16_t kSetupRowHeight = 12;
struct SetupColumn {
  int16_t x, x2;  // the bar's pixel columns
  int16_t rows;   // options in the column
};
constexpr std::array<SetupColumn, kSetupColumns> kSetupGeometry = {
    {{25, 149, static_cast<int16_t>(kDeviceChoices.size())},
     {155, 194, static_cast<int16_t>(kPortChoices.size())},
     {205, 244, static_cast<int16_t>(kIrqChoices.size())},
     {255, 294, static_cast<int16_t>(kDmaChoices.size())}}};

// --- Operations -------------------------------------------------------------------------------
// Adds shift (mod 256) to every pixel of the inclusive rectangle x..x2, y..y2 of page.
void shiftbar(int16_t x, int16_t y, int16_t x2, int16_t y2, uint8_t shift, uint8_t* page);
// Adds shift (mod 256) to every pixel of value col in the rectangle.
void selectshiftbar(int16_t x, int16_t y, int16_t x2, int16_t y2, uint8_t col, uint8_t shift,
                    uint8_t* page);
// Moves the 12-row bar on the screen from (xold..x2old, yold) to (x..x2, y) in 12 retraces.
void movebar(int16_t xold, int16_t x2old, int16_t yold, int16_t x, int16_t x2, int16_t y);
// One row up or down in the current column, moving the chosen-text colours with the bar.
void up();
void down();
// One column left or right, the bar landing on that column's chosen row.
void left();
void right();
// Turns settings into the choice: MSEName, Silence, BasePort, IRQ, DMA.
void applysettings();

// The chosen row of each column, as the last setup screen left it.
std::array<int16_t, 4> ChosenSetup();

// The whole setup screen: returns with the choice made and, with sound, the driver and the
// module loaded. A failed load ends the program with the kit's status (ProgramExit).
void PerformSetup();

// --- Scripted choices ---------------------------------------------------------------------
// The keys a person types on the setup screen to choose rows[c] in each column c and confirm:
// down arrows in the device column, then for each later column that is not left at row 0,
// right and down arrows; Enter last. Presses start at start_ns and follow every step_ns (each
// released machine::kTypedKeyHoldNs after it is pressed). With the device on "No sound" the other
// columns are not visited. Rows must lie inside their columns.
std::vector<machine::KeyEvent> SetupKeys(const std::array<int16_t, kSetupColumns>& rows,
                                         int64_t start_ns, int64_t step_ns);
// When scripted setup keys begin and how far apart they are: each arrives after the bar move
// of the one before (12 retraces, about 171 ms) has ended, since keys typed during a move
// are discarded.
constexpr int64_t kSetupKeysStartNs = 500'000'000;
constexpr int64_t kSetupKeysStepNs = 300'000'000;

}  // namespace sf
