// A headless run of the show with sound, as `starfold --headless --until 60 --sound DEVICE
// --wav /dev/null` makes it: the music from the song's cache (the default, rendered on threads
// of its own) or rendered by the kit's mixer on the show's thread, against the silent run. Each
// run of the cache's case makes the cache anew, as a run of the program does. Wall time is what
// counts (the threads' work overlaps the show's), so the figures are real time; "x_realtime" is
// show seconds per second.
//
//   STARFOLD_DATA=build/starfold.dat build/bench/starfold_bench --benchmark_filter=SoundRun
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "app/run.h"
#include "bench_machine.h"
#include "driver/setup.h"
#include "machine/host_files.h"
#include "music/devices.h"
#include "music/sound_kit.h"

namespace {

constexpr int64_t kRunSeconds = 60;

// range(0): the setup screen's device row (kNoSoundRow: none); range(1): 1 from the cache.
void BM_SoundRun(benchmark::State& state) {
  sf::machine::dataFileOverride() = sf::bench::DataSet();
  const auto row = static_cast<int16_t>(state.range(0));
  sf::music::Kit().setMusicCache(state.range(1) != 0);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  sf::app::HeadlessOptions options;
  options.limits.until_ns = kRunSeconds * 1'000'000'000;
  options.limits.keys = sf::app::RunKeys(std::array<int16_t, 4>{row, 0, 0, 0}, true, {});
  options.outputs.console = quiet;
  if (row != sf::kNoSoundRow) options.outputs.wav_path = "/dev/null";
  for (auto _ : state) {
    sf::music::Kit().forgetMusicCache();
    if (sf::app::RunHeadless(options) != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  std::fclose(quiet);
  sf::music::Kit().setMusicCache(true);
  sf::machine::dataFileOverride().clear();
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kRunSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetLabel(row == sf::kNoSoundRow
                     ? std::string("no sound")
                     : std::string(sf::music::kDevices[static_cast<size_t>(row)].option) +
                           (state.range(1) != 0 ? ", cached" : ", on the show's thread"));
}
BENCHMARK(BM_SoundRun)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({sf::kNoSoundRow, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
