// The headless WAV output (--wav): the emulated device's own format, deterministic, heard and
// unclipped; and the show's own module through the kit: its orders heard where the show's
// timeline puts them, on an 8-bit and a 16-bit device, with no sample at the rails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "hosts/headless/headless_host.h"
#include "kit_fixture.h"
#include "song.h"

namespace sf::testing {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

struct Wav {
  int rate = 0, channels = 0, bits = 0;
  std::vector<int> levels;  // every sample: -128..127 or -32768..32767
};

Wav ParseWav(const std::vector<uint8_t>& b) {
  Wav w;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return w;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Get(b, 4, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Get(b, 20, 2), 1u);  // PCM
  w.channels = static_cast<int>(Get(b, 22, 2));
  w.rate = static_cast<int>(Get(b, 24, 4));
  w.bits = static_cast<int>(Get(b, 34, 2));
  EXPECT_EQ(Get(b, 32, 2), static_cast<uint32_t>(w.channels * w.bits / 8));
  EXPECT_EQ(Get(b, 28, 4), static_cast<uint32_t>(w.rate * w.channels * w.bits / 8));
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Get(b, 40, 4), b.size() - 44);
  for (size_t i = 44; i + w.bits / 8 <= b.size(); i += static_cast<size_t>(w.bits / 8))
    w.levels.push_back(w.bits == 8 ? b[i] - 128 : static_cast<int16_t>(Get(b, i, 2)));
  return w;
}

// A headless run that starts the kit on `driver` (none: no sound), plays `ms` and stops it in
// the show's order; the WAV's bytes.
std::vector<uint8_t> RunToWav(const std::string& archive, const char* driver, uint32_t ms,
                              const std::string& wav) {
  headless::HeadlessConfig config;
  config.wav_path = wav;
  config.console = nullptr;
  {
    headless::HeadlessHost host(config);
    machine::Machine machine(host);
    machine::setMachine(&machine);
    if (driver != nullptr) StartKit(archive, driver);
    machine.delay(ms);
    if (driver != nullptr) {
      StopMusic();
      StopOutput();
      UnloadModule();
    }
    FreeMSE();
    host.finish();
    machine::setMachine(nullptr);
  }
  return ReadFile(wav);
}

TEST(WavOutputTest, HoldsTheDevicesFormatDeterministicallyHeardAndUnclipped) {
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir);
  struct Case {
    const char* driver;
    int rate, channels, bits;
  };
  for (const Case& c : {Case{"sbpro.mse", 22050, 2, 8}, Case{"sb2x.mse", 44100, 1, 8},
                        Case{"gus.mse", 44100, 2, 16}}) {
    SCOPED_TRACE(c.driver);
    const std::vector<uint8_t> first = RunToWav(archive, c.driver, 2000, dir.file("a.wav"));
    const std::vector<uint8_t> second = RunToWav(archive, c.driver, 2000, dir.file("b.wav"));
    EXPECT_TRUE(first == second) << "not deterministic";
    const Wav w = ParseWav(first);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.levels.size(), static_cast<size_t>(2 * c.rate * c.channels));
    const auto [lo, hi] = std::minmax_element(w.levels.begin(), w.levels.end());
    const int full = c.bits == 8 ? 128 : 32768;
    EXPECT_GT(*hi - *lo, full / 8) << "silent";
    EXPECT_GT(*lo, -full) << "clipped";
    EXPECT_LT(*hi, full - 1) << "clipped";
  }
}

TEST(WavOutputTest, ARunWithoutSoundLeavesAnEmptyWav) {
  KitTempDir dir;
  const Wav w = ParseWav(RunToWav("", nullptr, 500, dir.file("silent.wav")));
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.levels.size(), 0u);
}

TEST(WavOutputTest, AnUnwritablePathFailsBeforeTheRun) {
  headless::HeadlessConfig config;
  config.wav_path = "/nonexistent-dir/x.wav";
  EXPECT_THROW(headless::HeadlessHost host(config), headless::OutputError);
}

// The show's module through the kit, to the end of its order list and into its loop.
TEST(StarfoldThroughTheKitTest, OrdersAreHeardOnTheShowsTimelineWithoutClipping) {
  using namespace assets::starfold_song;
  KitTempDir dir;
  const std::string archive = WriteKitArchive(dir, assets::MakeStarfoldGdm());
  const double row = 2.5 * kSpeed / kBpm;
  for (const char* driver : {"sb1x.mse", "gus.mse"}) {
    SCOPED_TRACE(driver);
    RecordingSink sink;
    SoundMachine m(&sink);
    StartKit(archive, driver);
    for (int order = 1; order <= kOrderCount; ++order) {
      // The middle of each order; past the end the loop has brought back order 26. The player
      // makes each tick a whole number of frames, so the song runs about 0.1 % fast: two rows
      // by the end.
      const double t = (kFirstOrderRows + 64.0 * (order - 1) + 32.5) * row;
      m.machine.delay(static_cast<uint32_t>(t * 1000 - m.machine.now() / 1e6));
      const music::Position p = music::Kit().position();
      EXPECT_EQ(p.order, order < kOrderCount ? order : kLoopOrder) << "t " << t;
      EXPECT_NEAR(p.row, 32, 3) << "order " << order;
    }
    const bool eight = sink.format.bits == 8;
    const auto [lo, hi] = std::minmax_element(sink.samples.begin(), sink.samples.end());
    EXPECT_GT(*lo, -32768) << "clipped";
    EXPECT_LT(*hi, eight ? 32512 : 32767) << "clipped";
    EXPECT_GT(*hi - *lo, 16000) << "quiet";
  }
}

}  // namespace
}  // namespace sf::testing
