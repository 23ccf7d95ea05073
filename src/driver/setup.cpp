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

int16_t xpos = 0;
int16_t ypos = 0;
int16_t realxpos = 0;
int16_t realx2pos = 0;
int16_t realypos = 0;
std::array<int16_t, 4> settings{};
uint8_t ch = 0;
uint8_t sc = 0;
bool eruit = false;
std::string MSEName;
uint16_t BasePort = 0;
uint8_t IRQ = 0;
uint8_t DMA = 0;
std::string NAme;
uint16_t Status = 0;
GDMHeader Header;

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
constexpr int64_t kKeyHoldNs = 50'000'000;

constexpr const char* kPicture = "setup4.pcx";
constexpr const char* kModule = "starfold.gdm";

// The second half of an extended key, handed out by the next ReadKey.
bool extended_pending = false;
uint8_t extended_scan = 0;

// The keyboard as the key loop reads it: an extended key comes as character 0, then its
// scan code as a second character.
bool KeyPressed() { return extended_pending || machine::machine().biosKeyPressed(); }

uint8_t ReadKey() {
  if (extended_pending) {
    extended_pending = false;
    return extended_scan;
  }
  const uint16_t key = machine::machine().biosReadKey();
  const uint8_t character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0) {
    extended_pending = true;
    extended_scan = static_cast<uint8_t>(key >> 8);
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
  throw ProgramExit(Status);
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
  for (tel = 0; tel < kMoveSteps; ++tel) {
    const int off = tel, on = tel + 1;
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
  if (ypos <= 0) return;
  const int16_t below = static_cast<int16_t>(realypos + kSetupRowHeight);
  const int16_t above = static_cast<int16_t>(realypos - kSetupRowHeight);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(realxpos, realypos, realx2pos, below, static_cast<uint8_t>(kChosenUnderBar + c),
                   kDeselect, screen);
  movebar(realxpos, realx2pos, realypos, realxpos, realx2pos, above);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(realxpos, above, realx2pos, realypos, static_cast<uint8_t>(kPlainUnderBar + c),
                   kSelect, screen);
  --ypos;
  realypos = above;
  settings[xpos] = ypos;
}

void down() {
  if (ypos >= kSetupGeometry[xpos].rows - 1) return;
  const int16_t below = static_cast<int16_t>(realypos + kSetupRowHeight);
  const int16_t below2 = static_cast<int16_t>(realypos + 2 * kSetupRowHeight);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(realxpos, realypos, realx2pos, below, static_cast<uint8_t>(kChosenUnderBar + c),
                   kDeselect, screen);
  movebar(realxpos, realx2pos, realypos, realxpos, realx2pos, below);
  for (int c = 0; c < 3; ++c)
    selectshiftbar(realxpos, below, realx2pos, below2, static_cast<uint8_t>(kPlainUnderBar + c),
                   kSelect, screen);
  ++ypos;
  realypos = below;
  settings[xpos] = ypos;
}

namespace {

// The bar to column `target`, on the row chosen there; no text changes colour.
void toColumn(int16_t target) {
  const SetupColumn& c = kSetupGeometry[target];
  const int16_t y = static_cast<int16_t>(kSetupTop + kSetupRowHeight * settings[target]);
  movebar(realxpos, realx2pos, realypos, c.x, c.x2, y);
  realxpos = c.x;
  realx2pos = c.x2;
  realypos = y;
  xpos = target;
  ypos = settings[target];
}

}  // namespace

void left() {
  if (xpos > 0) toColumn(static_cast<int16_t>(xpos - 1));
}

void right() {
  if (xpos < kSetupColumns - 1) toColumn(static_cast<int16_t>(xpos + 1));
}

void applysettings() {
  if (settings[0] == kNoSoundRow) {
    MSEName.clear();
    Silence = true;
  } else {
    MSEName = music::kDevices[kDeviceChoices[settings[0]].value].entry;
    Silence = false;
  }
  BasePort = kPortChoices[settings[1]].value;
  IRQ = static_cast<uint8_t>(kIrqChoices[settings[2]].value);
  DMA = static_cast<uint8_t>(kDmaChoices[settings[3]].value);
}

void PerformSetup() {
  openscreen();
  ScreenOff();
  LookUp(kPicture);
  LoadPcx(arcname(), screen, offs, orgsize, nullptr);  // the palette goes to the DAC
  ScreenOn();

  xpos = 0;
  ypos = 0;
  realxpos = kSetupGeometry[0].x;
  realx2pos = kSetupGeometry[0].x2;
  realypos = kSetupTop;
  settings.fill(0);
  shiftbar(realxpos, realypos, realx2pos, static_cast<int16_t>(realypos + kSetupRowHeight - 1),
           kBarOn, screen);

  // The program starts with eruit false; it is set again here since a process (a test) may
  // run the setup more than once.
  eruit = false;
  extended_pending = false;
  while (!eruit) {
    // Kept: keys typed while the bar moved are dropped, not queued.
    while (KeyPressed()) ReadKey();
    sc = 0;
    ch = ReadKey();
    if (ch == 0) sc = ReadKey();
    if (ch == kEscapeChar || ch == kEnterChar) eruit = true;
    switch (sc) {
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
  NAme = "starfold.dat";
  // Kept: with no sound this looks up the empty name, which is not found; nothing uses the
  // result.
  getfileinfo(MSEName, offs, pmode, psize, orgsize, desc);
  if (!Silence) {
    Status = LoadMSE(NAme, offs, 22, 1024, BasePort, IRQ, DMA, orgsize);
    if (Status != 0) endWithStatus();
  }
  Status = EmsExist() ? 1 : 0;  // the module's load flags

  getfileinfo(kModule, offs, pmode, psize, orgsize, desc);
  {
    ArcFile GDMFile(machine::hostPath(NAme));
    if (!Silence) Status = LoadGDM(GDMFile, offs, Status, Header, orgsize);
  }
  // Mended: a module without a position the show waits for would freeze the show there.
  if (!Silence && Status == 0) Status = CheckMusicCues();
  if (!Silence && Status != 0) endWithStatus();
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
    events.push_back({t + kKeyHoldNs, static_cast<uint8_t>(make | kReleaseBit)});
    t += step_ns;
  }
  return events;
}

}  // namespace sf
