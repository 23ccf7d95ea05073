// The title picture: decoded under a black palette, faded in, held 5000 ms without sound,
// faded out, the screen cleared.
#include "effects/title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/palette.h"
#include "display/pcx_writer.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Pal = std::array<uint8_t, 768>;
using machine::Machine;

// Our title picture: diagonal bands of every colour.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> px(kPageBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) px[y * 320 + x] = static_cast<uint8_t>(x + 3 * y);
  return px;
}

// 8-bit components, 0 to 255 and back; 3 becomes 0 and 255 becomes 63 on the DAC.
Pal picturePalette8() {
  Pal p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i < 256 ? i : i < 512 ? 511 - i : 3);
  return p;
}

// The palette the fade-in ends on: a 64-step fade from black shows 63 of its increments, one
// unit below the target for every component above 0.
Pal fadedIn() {
  const Pal p8 = picturePalette8();
  Pal out{};
  for (int i = 0; i < 768; ++i) out[i] = static_cast<uint8_t>(63 * 4 * (p8[i] / 4) / 256);
  return out;
}

struct Shown {
  uint32_t index;
  int64_t time_ns;
  Pal dac;
  bool picture;  // video memory holds the title picture
};

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShared();
    SetMode();
    shared.Silence = true;
  }
  void TearDown() override { machine::dataFileOverride().clear(); }

  // The archive, with another entry before the picture, opened as the show opens it.
  void writeArchive(bool with_picture) {
    std::vector<ArchiveEntryData> entries = {{"intro.pal", std::vector<uint8_t>(768, 9), 0, ""}};
    if (with_picture) {
      const std::vector<uint8_t> px = picture();
      const Pal pal = picturePalette8();
      entries.push_back({"starfold.pcx", EncodePcx(px.data(), 320, 200, pal.data()), 0, ""});
    }
    const std::string path = dir_.file("fixture.dat");
    testing::OpenFixtureArchive(path, entries);
  }

  testing::VirtualMachine vm_;
  testing::TempDir dir_;
};

TEST_F(TitleTest, FadesInHolds5000MsFadesOutAndClears) {
  writeArchive(true);
  const std::vector<uint8_t> px = picture();
  // What the intro might leave: a lit palette over other pixels.
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 40, 40, 40);
  std::memset(Screen, 77, kPageBytes);
  Retrace();
  std::vector<Shown> shown;
  vm_.host.on_refresh = [&](const machine::Refresh& f) {
    Shown s{f.index, f.time_ns, {}, std::memcmp(f.vram, px.data(), kPageBytes) == 0};
    std::memcpy(s.dac.data(), f.dac, 768);
    shown.push_back(s);
  };
  AddIntro();
  vm_.host.on_refresh = nullptr;

  // 64 retraces in, the hold, 64 out; no refresh after the last fade step.
  ASSERT_GT(shown.size(), 128u);
  const Shown& last_in = shown[63];
  const int64_t hold_end = last_in.time_ns + 5000000000LL;
  const size_t held =
      static_cast<size_t>(std::count_if(shown.begin(), shown.end(), [&](const Shown& s) {
        return s.time_ns > last_in.time_ns && s.time_ns <= hold_end;
      }));
  ASSERT_EQ(shown.size(), 64 + held + 64);
  const Shown& first_out = shown[64 + held];
  EXPECT_GT(first_out.time_ns, hold_end);
  EXPECT_LE(first_out.time_ns, hold_end + Machine::refreshTime(1));
  EXPECT_EQ(vm_.host.now(), shown.back().time_ns);

  const Pal black{};
  EXPECT_TRUE(shown[0].dac == black) << "the picture appears under a black palette";
  EXPECT_TRUE(shown[1].dac == black) << "the fade's first step shows its source";
  for (size_t i = 64; i < 64 + held + 2; ++i)
    ASSERT_TRUE(shown[i].dac == fadedIn()) << "refresh " << i << " of the hold";
  for (size_t i = 1; i < 64; ++i) {
    for (int c = 0; c < 768; ++c) {
      ASSERT_LE(shown[i - 1].dac[c], shown[i].dac[c]) << "fade-in refresh " << i;
      ASSERT_GE(shown[64 + held + i - 1].dac[c], shown[64 + held + i].dac[c])
          << "fade-out refresh " << i;
    }
  }
  for (const Shown& s : shown) ASSERT_TRUE(s.picture) << "refresh " << s.index;

  Pal dac{};
  vm_.machine.getDac(dac.data());
  EXPECT_TRUE(dac == black);
  EXPECT_TRUE(
      std::all_of(shared.TPal, shared.TPal + kPaletteBytes, [](uint8_t c) { return c == 0; }));
  const uint8_t* const vram_now = Screen;
  EXPECT_TRUE(std::all_of(vram_now, vram_now + kPageBytes, [](uint8_t c) { return c == 0; }));
}

TEST_F(TitleTest, MissingPictureIsARuntimeError) {
  writeArchive(false);
  testing::ExpectRunTimeError([&] { AddIntro(); }, kFileNotFound, "starfold.pcx");
}

}  // namespace
}  // namespace sf
