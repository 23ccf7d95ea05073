// The setup screen: the key loop on the BIOS keyboard, the bar and the recolouring on a
// picture that keeps the screen's colour rules, the choice table, the driver and module loads
// and their failures, and the keys a script types for a choice.
#include "driver/setup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/pages.h"
#include "display/pcx_writer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"
#include "music/devices.h"
#include "music/kit_status.h"
#include "music/sound_kit.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::array<int16_t, 4>;

// Scan codes.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kEnter = 0x1C,
                  kEscape = 0x01, kShift = 0x2A, kF1 = 0x3B;

// Key i of a run, counted from the run's start.
int64_t pressTime(size_t i) { return 500'000'000 + static_cast<int64_t>(i) * 300'000'000; }

// A picture that keeps the rules: glass 1..15 in a pattern over the option region, a block of
// text pixels in every option slot (plain 64..66; row 0 chosen, 67..69) clear of the slot's
// first and last rows, art in 100..199 everywhere else.
Bytes picture() {
  Bytes px(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) px[y * 320 + x] = static_cast<uint8_t>(100 + (x + 3 * y) % 100);
  for (int y = 35; y <= 118; ++y)
    for (int x = 25; x <= 294; ++x)
      px[y * 320 + x] = static_cast<uint8_t>(1 + (7 * x + 3 * y) % 15);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < kSetupGeometry[c].rows; ++r)
      for (int y = 35 + 12 * r + 2; y <= 35 + 12 * r + 9; ++y)
        for (int x = kSetupGeometry[c].x + 3; x <= kSetupGeometry[c].x2 - 3; x += 2)
          px[y * 320 + x] = static_cast<uint8_t>((r == 0 ? 67 : 64) + (x + y) % 3);
  return px;
}

Bytes paletteBytes() {
  Bytes pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  return pal;
}

// What the screen must hold for a state: each column's chosen row in chosen colours, every
// other option plain, and the bar (+15) on column `x` at its chosen row.
Bytes expectedScreen(const Rows& chosen, int x) {
  Bytes px = picture();
  for (int c = 0; c < 4; ++c)
    for (int y = 35; y <= 118; ++y)
      for (int sx = kSetupGeometry[c].x; sx <= kSetupGeometry[c].x2; ++sx) {
        uint8_t& p = px[y * 320 + sx];
        if (p < 64 || p > 69) continue;
        const int level = (p - 64) % 3;
        p = static_cast<uint8_t>((((y - 35) / 12 == chosen[c]) ? 67 : 64) + level);
      }
  const SetupColumn& g = kSetupGeometry[x];
  for (int y = 35 + 12 * chosen[x]; y <= 46 + 12 * chosen[x]; ++y)
    for (int sx = g.x; sx <= g.x2; ++sx)
      px[y * 320 + sx] = static_cast<uint8_t>(px[y * 320 + sx] + 15);
  return px;
}

// What a person's keys do, independently of the screen: the column and each column's row.
struct Model {
  int x = 0;
  Rows rows{};
  void press(uint8_t key) {
    const int last_row = kSetupGeometry[x].rows - 1;
    if (key == kUp && rows[x] > 0) --rows[x];
    if (key == kDown && rows[x] < last_row) ++rows[x];
    if (key == kLeft && x > 0) --x;
    if (key == kRight && x < 3) ++x;
  }
};

// The entry bytes of the build's data set.
Bytes dataSetEntry(const std::string& name) {
  for (const ArcDirEntry& e : readdirectory(STARFOLD_DATA))
    if (e.name == name) return readentry(STARFOLD_DATA, e.info);
  ADD_FAILURE() << STARFOLD_DATA << " has no " << name;
  return {};
}

// The archive the setup reads, as the show opens it.
enum class Drivers { kGood, kMissing, kGarbage };
enum class Module { kGood, kGarbage };

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    writeArchive(Drivers::kGood, Module::kGood);
  }
  void TearDown() override {
    ShutdownSoundKit();
    machine::dataFileOverride().clear();
  }

  void writeArchive(Drivers drivers, Module module) {
    const Bytes px = picture(), pal = paletteBytes();
    std::vector<ArchiveEntryData> entries = {
        {"setup4.pcx", EncodePcx(px.data(), 320, 200, pal.data()), 0, ""}};
    if (drivers != Drivers::kMissing)
      for (const music::DeviceProfile& d : music::Devices())
        entries.push_back({d.entry,
                           drivers == Drivers::kGood ? music::EncodeDescriptor(d)
                                                     : testing::bytesof("SFMSE1\x01garbage"),
                           0, ""});
    entries.push_back({"starfold.gdm",
                       module == Module::kGood ? dataSetEntry("starfold.gdm")
                                               : testing::bytesof("not a module at all"),
                       0, ""});
    const std::string path = dir_.file("fixture.dat");
    testing::OpenFixtureArchive(path, entries);
  }

  // Presses each key at pressTime(i) from now (released 50 ms later) and runs the setup.
  // before[i] is the screen as shown just before key i arrived. Returns the exit code, or -1
  // when the setup returned.
  int run(const std::vector<std::vector<uint8_t>>& presses) {
    vm_.host.keys.clear();
    vm_.host.next_key = 0;
    press_times_.clear();
    for (size_t i = 0; i < presses.size(); ++i) {
      const int64_t t = vm_.host.now() + pressTime(i);
      press_times_.push_back(t);
      for (uint8_t k : presses[i]) vm_.host.keys.push_back({t, k});
      for (auto it = presses[i].rbegin(); it != presses[i].rend(); ++it)
        vm_.host.keys.push_back({t + 50'000'000, static_cast<uint8_t>(*it | 0x80)});
    }
    before_.clear();
    Bytes last(64000);
    const int64_t deadline = vm_.host.now() + kDeadlineNs;
    vm_.host.on_refresh = [&, deadline](const machine::Refresh& r) {
      if (r.time_ns > deadline) throw std::runtime_error("the setup screen did not end");
      while (before_.size() < press_times_.size() && r.time_ns >= press_times_[before_.size()])
        before_.push_back(last);
      std::memcpy(last.data(), r.vram, 64000);
    };
    int code = -1;
    try {
      PerformSetup();
    } catch (const ProgramExit& e) {
      code = e.code();
    }
    vm_.host.on_refresh = nullptr;
    // The last key ends the setup before another refresh.
    while (before_.size() < press_times_.size()) before_.push_back(last);
    return code;
  }
  // One key per press.
  int runKeys(const std::vector<uint8_t>& keys) {
    std::vector<std::vector<uint8_t>> presses;
    for (uint8_t k : keys) presses.push_back({k});
    return run(presses);
  }

  // The setup alone, without recording; a setup that waits past the deadline fails the test.
  void performSetup() {
    const int64_t deadline = vm_.host.now() + kDeadlineNs;
    vm_.host.on_refresh = [deadline](const machine::Refresh& r) {
      if (r.time_ns > deadline) throw std::runtime_error("the setup screen did not end");
    };
    PerformSetup();
    vm_.host.on_refresh = nullptr;
  }

  // Virtual time a run may take before it counts as stuck (waiting for a key that was not
  // taken).
  static constexpr int64_t kDeadlineNs = 60'000'000'000;

  Bytes screenNow() { return Bytes(vm_.machine.vram(), vm_.machine.vram() + 64000); }

  testing::VirtualMachine vm_;
  testing::TempDir dir_;
  std::vector<int64_t> press_times_;
  std::vector<Bytes> before_;
};

// Escape is no break before the break key exists: like Enter it confirms the choice, here the
// one the screen starts on, the Gravis Ultrasound with everything left to the driver.
TEST_F(SetupTest, EnterOrEscapeAtOnceChoosesTheUltrasoundWithTheDriversValues) {
  for (uint8_t key : {kEnter, kEscape}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(runKeys({key}), -1);
    EXPECT_TRUE(setup::state.eruit);
    EXPECT_EQ(setup::state.ch, key == kEnter ? 13 : 27);
    EXPECT_EQ(setup::state.settings, (Rows{0, 0, 0, 0}));
    EXPECT_EQ(setup::state.MSEName, "gus.mse");
    EXPECT_FALSE(shared.Silence);
    const music::DeviceProfile& gus = music::Devices()[0];
    ASSERT_NE(music::Kit().device(), nullptr);
    EXPECT_EQ(music::Kit().device()->id, music::DeviceId::kGravisUltrasound);
    // Driver's choice went in, the driver's values came back.
    EXPECT_EQ(setup::state.BasePort, gus.default_port);
    EXPECT_EQ(setup::state.IRQ, gus.default_irq);
    EXPECT_EQ(setup::state.DMA, gus.default_dma);
    EXPECT_EQ(setup::state.Status, 0);
    EXPECT_TRUE(music::Kit().moduleLoaded());
    EXPECT_EQ(std::memcmp(setup::state.Header.bytes.data(), "GDM\xFE", 4), 0);
    // Left in mode 13h with the picture, its palette and the bar on the first device.
    EXPECT_EQ(vm_.machine.mode(), machine::VideoMode::Mode13h);
    EXPECT_TRUE(vm_.machine.displayEnabled());
    EXPECT_TRUE(screenNow() == expectedScreen({0, 0, 0, 0}, 0));
    const Bytes pal = paletteBytes();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(vm_.machine.dac()[i], pal[i] / 4) << i;
    ShutdownSoundKit();
  }
}

// Every pass of the key loop; the model's state, and the screen it implies, after each key.
TEST_F(SetupTest, TheBarAndTheChosenTextsFollowEveryKey) {
  const std::vector<uint8_t> keys = {kDown, kDown, kRight, kDown,  kDown,  kDown,  kRight, kDown,
                                     kLeft, kUp,   kLeft,  kRight, kRight, kRight, kDown,  kDown,
                                     kDown, kDown, kUp,    kLeft,  kDown,  kEnter};
  EXPECT_EQ(runKeys(keys), -1);
  ASSERT_EQ(before_.size(), keys.size());
  Model m;
  EXPECT_TRUE(before_[0] == expectedScreen(m.rows, m.x)) << "the start";
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    m.press(keys[i]);
    ASSERT_TRUE(before_[i + 1] == expectedScreen(m.rows, m.x)) << "after key " << i;
  }
  EXPECT_EQ(setup::state.settings, m.rows);
  EXPECT_EQ(setup::state.xpos, m.x);
  EXPECT_EQ(setup::state.ypos, m.rows[m.x]);
  EXPECT_EQ(setup::state.realypos, 35 + 12 * m.rows[m.x]);
  EXPECT_EQ(setup::state.realxpos, kSetupGeometry[m.x].x);
  EXPECT_EQ(setup::state.realx2pos, kSetupGeometry[m.x].x2);
}

// Keys at the ends of the columns and rows leave the screen exactly as it was.
TEST_F(SetupTest, KeysAtTheEdgesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lead;
    uint8_t key;
  };
  const Case cases[] = {
      {"up in row 0", {}, kUp},
      {"down in row 6", {kDown, kDown, kDown, kDown, kDown, kDown}, kDown},
      {"down in row 4 of DMA", {kRight, kRight, kRight, kDown, kDown, kDown, kDown}, kDown},
      {"left in column 0", {kDown}, kLeft},
      {"right in column 3", {kRight, kRight, kRight}, kRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> keys = c.lead;
    keys.push_back(c.key);
    keys.push_back(kEnter);
    EXPECT_EQ(runKeys(keys), -1);
    ASSERT_EQ(before_.size(), keys.size());
    const size_t at = c.lead.size();
    EXPECT_TRUE(before_[at + 1] == before_[at]);
    Model m;
    for (uint8_t k : c.lead) m.press(k);
    EXPECT_TRUE(before_[at] == expectedScreen(m.rows, m.x));
    EXPECT_EQ(setup::state.settings, m.rows);
    EXPECT_EQ(setup::state.xpos, m.x);
    ShutdownSoundKit();
  }
}

// A key typed while the bar moves, and keys that only look like arrows, do nothing.
TEST_F(SetupTest, KeysDuringAMoveAndNonArrowKeysAreIgnored) {
  vm_.host.keys = {{500'000'000, kDown},        {550'000'000, kDown | 0x80},
                   {560'000'000, kDown},        {580'000'000, kRight},
                   {600'000'000, kDown | 0x80}, {620'000'000, kRight | 0x80},
                   {1'000'000'000, kEnter}};
  performSetup();
  EXPECT_EQ(setup::state.settings, (Rows{1, 0, 0, 0}));
  EXPECT_EQ(setup::state.xpos, 0);
  ShutdownSoundKit();

  // 'P' and 'M' carry the characters 80 and 77, the scan codes of down and right; F1 is an
  // extended key without a meaning here.
  const uint8_t kP = 0x19, kM = 0x32;
  EXPECT_EQ(run({{kShift, kP}, {kShift, kM}, {kF1}, {kEnter}}), -1);
  EXPECT_EQ(setup::state.settings, (Rows{0, 0, 0, 0}));
  EXPECT_EQ(setup::state.xpos, 0);
  for (const Bytes& shown : before_) EXPECT_TRUE(shown == expectedScreen({0, 0, 0, 0}, 0));
}

// "No sound" leaves port, IRQ and DMA as chosen but unused: no driver and no module are
// loaded, not even broken ones.
TEST_F(SetupTest, NoSoundIgnoresTheOtherColumnsAndLoadsNothing) {
  writeArchive(Drivers::kGarbage, Module::kGarbage);
  EXPECT_EQ(runKeys({kRight, kDown, kDown, kRight, kDown, kLeft, kLeft, kDown, kDown, kDown, kDown,
                     kDown, kDown, kEnter}),
            -1);
  EXPECT_EQ(setup::state.settings, (Rows{6, 2, 1, 0}));
  EXPECT_TRUE(shared.Silence);
  EXPECT_EQ(setup::state.MSEName, "");
  EXPECT_EQ(music::Kit().device(), nullptr);
  EXPECT_FALSE(music::Kit().moduleLoaded());
  EXPECT_EQ(setup::state.Status, EmsExist() ? 1 : 0);  // only the load flags
}

// A failed driver or module load ends the program with the kit's status, its reason on
// stderr, and the setup picture still on the screen in mode 13h.
TEST_F(SetupTest, AFailedLoadEndsTheProgramWithTheKitsStatus) {
  struct Case {
    const char* what;
    Drivers drivers;
    Module module;
    uint16_t status;
    bool driver_loaded;
  };
  const Case cases[] = {
      {"no driver entry", Drivers::kMissing, Module::kGood, music::kStatusFileNotFound, false},
      {"a module the player rejects", Drivers::kGood, Module::kGarbage, music::kStatusBadModule,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeArchive(c.drivers, c.module);
    ::testing::internal::CaptureStderr();
    const int code = runKeys({kEnter});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.status);
    EXPECT_EQ(setup::state.Status, c.status);
    EXPECT_EQ(err.rfind("starfold: ", 0), 0u) << err;
    EXPECT_EQ(music::Kit().device() != nullptr, c.driver_loaded);
    EXPECT_FALSE(music::Kit().moduleLoaded());
    EXPECT_EQ(vm_.machine.mode(), machine::VideoMode::Mode13h);
    EXPECT_TRUE(screenNow() == expectedScreen({0, 0, 0, 0}, 0));
    ShutdownSoundKit();
  }
}

// The choice table, row by row in every column.
TEST(SetupChoiceTest, SettingsBecomeDriverPortIrqAndDma) {
  struct Case {
    Rows rows;
    const char* driver;
    uint16_t port;
    uint8_t irq, dma;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, "gus.mse", 0xFFFF, 255, 255},
      {{1, 1, 1, 1}, "sb1x.mse", 0x210, 2, 1},
      {{2, 2, 2, 2}, "sb2x.mse", 0x220, 3, 2},
      {{3, 3, 3, 3}, "sbpro.mse", 0x230, 5, 3},
      {{4, 4, 4, 4}, "sb16.mse", 0x240, 7, 5},
      {{5, 5, 5, 0}, "pas.mse", 0x250, 11, 255},
      {{6, 6, 6, 4}, "", 0x260, 12, 5},
  };
  for (const Case& c : cases) {
    setup::state.settings = c.rows;
    applysettings();
    EXPECT_EQ(setup::state.MSEName, c.driver);
    EXPECT_EQ(shared.Silence, c.rows[0] == 6);
    EXPECT_EQ(setup::state.BasePort, c.port);
    EXPECT_EQ(setup::state.IRQ, c.irq);
    EXPECT_EQ(setup::state.DMA, c.dma);
  }
}

// Rounding half to even: k x 45 / 12 is a half at k = 2, 6 and 10, k x 130 / 12 at 3 and 9.
int roundHalfEven(int num, int den) {
  const int q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && q % 2 != 0)) return q + 1;
  return q;
}

// Each retrace of a move shows the bar at the next of its twelve steps, and only there.
TEST(SetupBarTest, MovesInTwelveRoundedStepsOneRetraceEach) {
  testing::VirtualMachine vm;
  openscreen();
  struct Box {
    int x0 = 320, y0 = 200, x1 = -1, y1 = -1;
    size_t count = 0;
  };
  std::vector<Box> boxes;
  shiftbar(25, 35, 149, 46, 15, screen);
  vm.machine.delay(5);  // past the first refresh
  vm.host.on_refresh = [&](const machine::Refresh& r) {
    Box b;
    for (int i = 0; i < 64000; ++i) {
      if (r.vram[i] == 0) continue;
      ASSERT_EQ(r.vram[i], 15);
      const int x = i % 320, y = i / 320;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      ++b.count;
    }
    boxes.push_back(b);
  };
  movebar(25, 149, 35, 155, 194, 59);
  ASSERT_EQ(boxes.size(), 12u);
  for (int k = 1; k <= 12; ++k) {
    const Box& b = boxes[k - 1];
    EXPECT_EQ(b.x0, 25 + roundHalfEven(130 * k, 12)) << k;
    EXPECT_EQ(b.x1, 149 + roundHalfEven(45 * k, 12)) << k;
    EXPECT_EQ(b.y0, 35 + 2 * k) << k;
    EXPECT_EQ(b.y1, 46 + 2 * k) << k;
    EXPECT_EQ(b.count, static_cast<size_t>((b.x1 - b.x0 + 1) * 12)) << k;
  }
  // Byte arithmetic wraps; the selective shift touches its colour only.
  screen[0] = 250;
  screen[1] = 7;
  shiftbar(0, 0, 0, 0, 15, screen);
  selectshiftbar(0, 0, 1, 0, 7, 253, screen);
  EXPECT_EQ(screen[0], 9);
  EXPECT_EQ(screen[1], 4);
  EXPECT_THROW(shiftbar(300, 190, 320, 195, 15, screen), RuntimeError);
}

// The keys a script types, and that typing them makes the choice.
TEST_F(SetupTest, ScriptedKeysMakeTheirChoice) {
  struct Case {
    Rows rows;
    std::vector<uint8_t> presses;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {kEnter}},
      {{6, 0, 0, 0}, {kDown, kDown, kDown, kDown, kDown, kDown, kEnter}},
      {{4, 0, 3, 0}, {kDown, kDown, kDown, kDown, kRight, kRight, kDown, kDown, kDown, kEnter}},
      {{1, 2, 0, 4},
       {kDown, kRight, kDown, kDown, kRight, kRight, kDown, kDown, kDown, kDown, kEnter}},
      {{5, 6, 6, 4}, {kDown, kDown,  kDown, kDown,  kDown, kRight, kDown, kDown, kDown,
                      kDown, kDown,  kDown, kRight, kDown, kDown,  kDown, kDown, kDown,
                      kDown, kRight, kDown, kDown,  kDown, kDown,  kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rows));
    const int64_t start = vm_.host.now() + kSetupKeysStartNs;
    const std::vector<machine::KeyEvent> keys = SetupKeys(c.rows, start, kSetupKeysStepNs);
    ASSERT_EQ(keys.size(), 2 * c.presses.size());
    for (size_t i = 0; i < c.presses.size(); ++i) {
      const int64_t t = start + static_cast<int64_t>(i) * kSetupKeysStepNs;
      EXPECT_EQ(keys[2 * i].time_ns, t);
      EXPECT_EQ(keys[2 * i].scancode, c.presses[i]);
      EXPECT_EQ(keys[2 * i + 1].time_ns, t + 50'000'000);
      EXPECT_EQ(keys[2 * i + 1].scancode, c.presses[i] | 0x80);
    }
    vm_.host.keys = keys;
    vm_.host.next_key = 0;
    performSetup();
    EXPECT_EQ(setup::state.settings, c.rows);
    ShutdownSoundKit();
  }
  EXPECT_THROW(SetupKeys({0, 0, 0, 5}, 0, 1), std::out_of_range);
}

}  // namespace
}  // namespace sf
