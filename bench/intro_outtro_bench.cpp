// Speed of the two credit stages: one intro frame (wave, darkening, glow, copy, stars) and one
// end-scroller frame (strip feed, scroll, both wobbles), each with its retrace wait on a host
// where waiting costs nothing; and the end scroller's column pass alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "bench_machine.h"
#include "display/pages.h"
#include "display/screen.h"
#include "effects/intro.h"
#include "effects/outtro.h"
#include "globalva.h"
#include "machine/host_files.h"

namespace {

struct Machine : sf::bench::BenchMachine {
  Machine() { sf::openscreen(); }
};

void BM_IntroFrame(benchmark::State& state) {
  Machine m;
  sf::intro::allocate();
  // A credit-sized block of letters' values in the wave window, the wave at the strength the
  // argument gives: 1 in the holds, most of the intro's frames; up to 50 while a credit calms
  // or builds.
  for (int y = 90; y < 130; ++y)
    for (int x = 80; x < 240; ++x)
      sf::shared.Screen2[y * 320 + x] = static_cast<uint8_t>(40 + (x ^ y) % 24);
  sf::intro::initstars();
  sf::shared.ICount = static_cast<uint16_t>(state.range(0));
  for (auto _ : state) sf::intro::frame(true);
  sf::intro::release();
}
BENCHMARK(BM_IntroFrame)->Arg(1)->Arg(25)->Arg(50);

void BM_ScrollerFrame(benchmark::State& state) {
  Machine m;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("scroller_bench_" + std::to_string(getpid()) + ".dat"))
                               .string();
  std::vector<uint8_t> font(sf::outtro::kFontBytes);
  for (size_t i = 0; i < font.size(); ++i)
    font[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 1 + i % 200);
  sf::writearchive(
      path, {{"font10.dat", font, 0, ""}, {"font.pal", std::vector<uint8_t>(768, 20), 0, ""}});
  sf::machine::dataFileOverride() = path;
  sf::assignarc("starfold.dat");
  sf::outtro::begin();
  // Fill the scroll page with text first, so the wobbles move a picture, not zeros.
  for (int f = 0; f < 400; ++f) sf::outtro::frame();
  for (auto _ : state) sf::outtro::frame();
  sf::outtro::finish();
  sf::machine::dataFileOverride().clear();
  std::filesystem::remove(path);
}
BENCHMARK(BM_ScrollerFrame);

// The end scroller's column pass alone: 160 pairs of columns moved up or down, over a page of
// varied bytes, with the phase advancing as the scroller advances it.
void BM_ColumnPass(benchmark::State& state) {
  Machine m;
  sf::outtro::precalcsin();
  std::vector<uint8_t> src(64000), dst(64000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 320);
  uint16_t phase = 0;
  for (auto _ : state) {
    sf::outtro::columnwobble(src.data(), dst.data(), phase);
    phase = static_cast<uint16_t>((phase + 2) % sf::outtro::kSineSteps);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_ColumnPass);

}  // namespace
