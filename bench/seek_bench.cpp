// A seek in the window: the run replayed from its start in virtual time, with the same keys,
// up to the target moment, by the real-time host itself (its replay path: no window, the
// audio rendered on the show's thread as the replay goes). The target times cover the first
// 180 s of the show; the sound devices are none and the two dearest to render.
//
//   STARFOLD_DATA=build/starfold.dat build/bench/starfold_bench --benchmark_filter=Seek
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/run.h"
#include "bench_machine.h"
#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/player/realtime_host.h"
#include "hosts/player/run_clock.h"
#include "hosts/sdl/audio.h"
#include "machine/host_files.h"

namespace {

// Ends the benchmark's run where the replay reaches its target.
struct ReplayReached {};

// range(0): the target in seconds; range(1): the setup screen's device row (6: no sound).
void BM_SeekReplay(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sf::machine::dataFileOverride() = sf::bench::DataSet();
  const std::array<int16_t, 4> rows{static_cast<int16_t>(state.range(1)), 0, 0, 0};
  const int64_t target_ns = state.range(0) * 1'000'000'000;
  // The audio output outlives the seeks, as in a window; each seek keeps its device open.
  sf::sdl::SdlAudioSink audio;
  auto seek = [&](int64_t to_ns) {
    sf::player::FrameExchange exchange;
    sf::player::RunClock clock;
    sf::player::RealTimeHost host(exchange, clock, [] {});
    host.setAudio(&audio);
    host.setScriptedKeys(sf::app::RunKeys(rows, false, {}));
    host.setStageOrder(std::string(sf::kSetupStageName), sf::StageNames());
    host.setReplayEndHook([&audio] {
      audio.keepOpenForReplay();
      throw ReplayReached{};
    });
    host.beginReplayTo(to_ns);
    try {
      sf::app::RunOnMachine(host, sf::app::ShowProgram(""));
    } catch (const ReplayReached&) {
    }
  };
  seek(5'000'000'000);  // the audio device is opened once, before the seeks measured
  for (auto _ : state) seek(target_ns);
  audio.close();
  sf::machine::dataFileOverride().clear();
  state.SetLabel(state.range(1) == sf::kNoSoundRow ? "no sound"
                 : state.range(1) == 0             ? "gus"
                                                   : "sb16");
}
BENCHMARK(BM_SeekReplay)
    ->ArgsProduct({{30, 90, 180}, {sf::kNoSoundRow, 0, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
