// The setup screen. See setup.h.
//
// The bar and the recolouring are index arithmetic in video memory: the picture keeps every
// colour the bar can pass over paired with its highlighted version 15 entries higher, and the
// chosen texts 3 entries above the plain ones, so adding 15, 241 (-15), 3 or 253 (-3) is all
// the drawing there is.
#include "driver/setup.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "archive/archive.h"
#include "display/pages.h"
#include "display/pcx.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"

namespace sf {

setup::State setup::state;
using setup::state;

namespace {

constexpr uint8_t kBarOn = 15;
constexpr uint8_t kBarOff = 241;  // -15
constexpr uint8_t kSelect = 3;
constexpr uint8_t kDeselect = 253;  // -3
// Text colours: plain 64..66, chosen 67..69; under the bar 79..81 and 82..84.
constexpr uint8_t kPlainUnderBar = 79;
constexpr uint8_t kChosenUnderBar = 82;
constexpr int kMoveSteps = 12;

constexpr uint8_t kEscapeChar = 27;
constexpr uint8_t kEnterChar = 13;
constexpr uint8_t kUpScan = 72;
constexpr uint8_t kDownScan = 80;
constexpr uint8_t kLeftScan = 75;
constexpr uint8_t kRightScan = 77;
constexpr uint8_t kEnterMake = 0x1C;
constexpr uint8_t kReleaseBit = 0x80;

constexpr const char* kPicture = "setup4.pcx";
constexpr const char* kModule = "starfold.gdm";

// The keyboard as the key loop reads it: an extended key comes as character 0, then its
// scan code as a second character.
bool KeyPressed() { return state.extended_pending || machine::machine().biosKeyPressed(); }

uint8_t ReadKey() {
  if (state.extended_pending) {
    state.extended_pending = false;
    return state.extended_scan;
  }
  const uint16_t key = machine::machine().biosReadKey();
  const uint8_t character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0) {
    state.extended_pending = true;
    state.extended_scan = static_cast<uint8_t>(key >> 8);
  }
  return character;
}

// The rectangle must lie on the page; an empty one (x > x2 or y > y2) touches nothing.
void checkRect(int16_t x, int16_t y, int16_t x2, int16_t y2) {
  if (x > x2 || y > y2) return;
  if (x < 0 || y < 0 || x2 >= machine::kScreenWidth || y2 >= machine::kScreenHeight)
    throw RuntimeError(kRangeCheckError, "setup bar outside the screen");
}

// xold + k * fac, the product rounded to the nearest integer (halves to even).
int16_t step(int16_t from, double fac, int k) {
  return static_cast<int16_t>(from + static_cast<int16_t>(std::nearbyint(k * fac)));
}

// A failed load ends the program at once with the kit's status as exit code; the kit's reason
// goes to stderr. Kept: the picture stays on the screen.
[[noreturn]] void endWithStatus() {
  std::fprintf(stderr, "starfold: %s\n", MusicErrorText().c_str());
  throw ProgramExit(state.Status);
}

}  // namespace

void shiftbar(int16_t x, int16_t y, int16_t x2, int16_t y2, uint8_t shift, uint8_t* page) {
  checkRect(x, y, x2, y2);
  for (int row = y; row <= y2; ++row)
    for (int col = x; col <= x2; ++col) {
      uint8_t& p = page[row * machine::kScreenWidth + col];
      p = static_cast<uint8_t>(p + shift);
    }
  machine::machine().noteWriteTo(page);
}

void selectshiftbar(int16_t x, int16_t y, int16_t x2, int16_t y2, uint8_t col, uint8_t shift,
                    uint8_t* page) {
  checkRect(x, y, x2, y2);
  for (int row = y; row <= y2; ++row)
    for (int c = x; c <= x2; ++c) {
      uint8_t& p = page[row * machine::kScreenWidth + c];
      if (p == col) p = static_cast<uint8_t>(p + shift);
    }
  machine::machine().noteWriteTo(page);
}

void movebar(int16_t xold, int16_t x2old, int16_t yold, int16_t x, int16_t x2, int16_t y) {
  const double xfac = (x - xold) / 12.0;
  const double x2fac = (x2 - x2old) / 12.0;
  const double yfac = (y - yold) / 12.0;
  for (shared.tel = 0; shared.tel < kMoveSteps; ++shared.tel) {
    const int off = shared.tel, on = shared.tel + 1;
    int16_t yy = step(yold, yfac, off);
    shiftbar(step(xold, xfac, off), yy, step(x2old, x2fac, off),
             static_cast<int16_t>(yy + kSetupRowHeight - 1), kBarOff, screen);
    yy = step(yold, yfac, on);
    shiftbar(step(xold, xfac, on), yy, step(x2old, x2fac, on),
             static_cast<int16_t>(yy + kSetupRowHeight - 1), kBarOn, screen);
    waitvbl();
  }
}

// Both recolouring rectangles are 13 rows high, one more than the bar, and see the pixels as
// they are at that moment, bar included: the chosen text under the bar is 82..84 before the
// move, the plain text under it 79..81 after.
void up() {
  if (state.ypos <= 0) return;
  const int16_t below = static_cast<int16_t>(state.realypos + kSetupRowHeight);
  const int16_t above = static_cast<int16_t>(state.realypos - kSetupRowHeight);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(state.realxpos, state.realypos, state.realx2pos, below,
                   static_cast<uint8_t>(kChosenUnderBar + c), kDeselect, screen);
  movebar(state.realxpos, state.realx2pos, state.realypos, state.realxpos, state.realx2pos, above);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(state.realxpos, above, state.realx2pos, state.realypos,
                   static_cast<uint8_t>(kPlainUnderBar + c), kSelect, screen);
  --state.ypos;
  state.realypos = above;
  state.settings[state.xpos] = state.ypos;
}

void down() {
  if (state.ypos >= kSetupGeometry[state.xpos].rows - 1) return;
  const int16_t below = static_cast<int16_t>(state.realypos + kSetupRowHeight);
  const int16_t below2 = static_cast<int16_t>(state.realypos + 2 * kSetupRowHeight);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(state.realxpos, state.realypos, state.realx2pos, below,
                   static_cast<uint8_t>(kChosenUnderBar + c), kDeselect, screen);
  movebar(state.realxpos, state.realx2pos, state.realypos, state.realxpos, state.realx2pos, below);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(state.realxpos, below, state.realx2pos, below2,
                   static_cast<uint8_t>(kPlainUnderBar + c), kSelect, screen);
  ++state.ypos;
  state.realypos = below;
  state.settings[state.xpos] = state.ypos;
}

namespace {

// The bar to column `target`, on the row chosen there; no text changes colour.
void toColumn(int16_t target) {
  const SetupColumn& c = kSetupGeometry[target];
  const int16_t y = static_cast<int16_t>(kSetupTop + kSetupRowHeight * state.settings[target]);
  movebar(state.realxpos, state.realx2pos, state.realypos, c.x, c.x2, y);
  state.realxpos = c.x;
  state.realx2pos = c.x2;
  state.realypos = y;
  state.xpos = target;
  state.ypos = state.settings[target];
}

}  // namespace

void left() {
  if (state.xpos > 0) toColumn(static_cast<int16_t>(state.xpos - 1));
}

void right() {
  if (state.xpos < kSetupColumns - 1) toColumn(static_cast<int16_t>(state.xpos + 1));
}

void applysettings() {
  if (state.settings[0] == kNoSoundRow) {
    state.MSEName.clear();
    shared.Silence = true;
  } else {
    state.MSEName = music::kDevices[kDeviceChoices[state.settings[0]].value].entry;
    shared.Silence = false;
  }
  state.BasePort = kPortChoices[state.settings[1]].value;
  state.IRQ = static_cast<uint8_t>(kIrqChoices[state.settings[2]].value);
  state.DMA = static_cast<uint8_t>(kDmaChoices[state.settings[3]].value);
}

std::array<int16_t, 4> ChosenSetup() { return state.settings; }

void PerformSetup() {
  setup::state = {};
  openscreen();
  ScreenOff();
  const ArcEntry picture = LookUp(kPicture);
  LoadPcx(arcname(), screen, picture.offs, picture.orgsize,
          nullptr);  // the palette goes to the DAC
  ScreenOn();

  state.xpos = 0;
  state.ypos = 0;
  state.realxpos = kSetupGeometry[0].x;
  state.realx2pos = kSetupGeometry[0].x2;
  state.realypos = kSetupTop;
  state.settings.fill(0);
  shiftbar(state.realxpos, state.realypos, state.realx2pos,
           static_cast<int16_t>(state.realypos + kSetupRowHeight - 1), kBarOn, screen);

  while (!state.eruit) {
    // Kept: keys typed while the bar moved are dropped, not queued.
    while (KeyPressed()) ReadKey();
    state.sc = 0;
    state.ch = ReadKey();
    if (state.ch == 0) state.sc = ReadKey();
    if (state.ch == kEscapeChar || state.ch == kEnterChar) state.eruit = true;
    switch (state.sc) {
      case kUpScan:
        up();
        break;
      case kDownScan:
        down();
        break;
      case kLeftScan:
        left();
        break;
      case kRightScan:
        right();
        break;
      default:
        break;
    }
  }

  applysettings();
  state.NAme = machine::kDataFileName;
  // Kept: with no sound this looks up the empty name, which is not found; nothing uses the
  // result.
  ArcEntry driver;
  getfileinfo(state.MSEName, driver.offs, driver.pmode, driver.psize, driver.orgsize, driver.desc);
  if (!shared.Silence) {
    state.Status = LoadMSE(state.NAme, driver.offs, 22, 1024, state.BasePort, state.IRQ, state.DMA,
                           driver.orgsize);
    if (state.Status != 0) endWithStatus();
  }
  state.Status = EmsExist() ? 1 : 0;  // the module's load flags

  ArcEntry module;
  getfileinfo(kModule, module.offs, module.pmode, module.psize, module.orgsize, module.desc);
  {
    ArcFile GDMFile(machine::hostPath(state.NAme));
    if (!shared.Silence)
      state.Status = LoadGDM(GDMFile, module.offs, state.Status, state.Header, module.orgsize);
  }
  // Mended: a module without a position the show waits for would freeze the show there.
  if (!shared.Silence && state.Status == 0) state.Status = CheckMusicCues();
  if (!shared.Silence && state.Status != 0) endWithStatus();
}

// --- Scripted choices --------------------------------------------------------------------------

std::vector<machine::KeyEvent> SetupKeys(const std::array<int16_t, kSetupColumns>& rows,
                                         int64_t start_ns, int64_t step_ns) {
  constexpr uint8_t kDownMake = 0x50, kRightMake = 0x4D;
  for (int c = 0; c < kSetupColumns; ++c)
    if (rows[c] < 0 || rows[c] >= kSetupGeometry[c].rows)
      throw std::out_of_range("setup keys: row " + std::to_string(rows[c]) + " of column " +
                              std::to_string(c));
  std::vector<uint8_t> presses(static_cast<size_t>(rows[0]), kDownMake);
  if (rows[0] != kNoSoundRow) {
    int last = 0;  // the last column not left at row 0
    for (int c = 1; c < kSetupColumns; ++c)
      if (rows[c] != 0) last = c;
    for (int c = 1; c <= last; ++c) {
      presses.push_back(kRightMake);
      presses.insert(presses.end(), static_cast<size_t>(rows[c]), kDownMake);
    }
  }
  presses.push_back(kEnterMake);

  std::vector<machine::KeyEvent> events;
  int64_t t = start_ns;
  for (uint8_t make : presses) {
    events.push_back({t, make});
    events.push_back({t + machine::kTypedKeyHoldNs, static_cast<uint8_t>(make | kReleaseBit)});
    t += step_ns;
  }
  return events;
}

}  // namespace sf
