// A seek in the window: the real-time host's own replay path (no window, the audio rendered on
// the show's thread as the replay goes), run as the window's show thread runs it, one host kept
// over all the seeks of a benchmark as one window keeps it. The target times cover the first
// 180 s of a pass through the show, in the first pass and in the second of a --loop run; the
// sound devices are none and the two dearest to render.
//
//   STARFOLD_DATA=build/starfold.dat build/bench/starfold_bench --benchmark_filter=Seek
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// How long the end scroller runs before a --loop run starts again, and about where the second
// pass's setup screen begins then (the first pass's scroller start and the typed choice).
constexpr int64_t kLoopNs = 2'000'000'000;
constexpr int64_t kSecondPassNs = sf::app::kShowScrollerStartNs + kLoopNs + 1'000'000'000;

// range(0): the target in seconds into its pass; range(1): the setup screen's device row (6: no
// sound); range(2): the pass, 1 or 2 (a --loop run).
void BM_Seek(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sf::machine::dataFileOverride() = sf::bench::DataSet();
  const std::array<int16_t, 4> rows{static_cast<int16_t>(state.range(1)), 0, 0, 0};
  const bool second_pass = state.range(2) == 2;
  const int64_t target_ns = state.range(0) * 1'000'000'000 + (second_pass ? kSecondPassNs : 0);
  const std::optional<int64_t> loop_ns =
      second_pass ? std::optional<int64_t>(kLoopNs) : std::nullopt;
  // The audio output outlives the seeks, as in a window; each seek keeps its device open.
  sf::sdl::SdlAudioSink audio;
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
  auto seek = [&](int64_t to_ns) {
    try {
      host.beginReplayTo(to_ns);
      sf::app::RunOnMachine(host, sf::app::ShowProgram(""), loop_ns);
    } catch (const ReplayReached&) {
    }
  };
  seek(5'000'000'000);  // the audio device is opened once, before the seeks measured
  for (auto _ : state) seek(target_ns);
  audio.close();
  sf::machine::dataFileOverride().clear();
  state.SetLabel(std::string(state.range(1) == sf::kNoSoundRow ? "no sound"
                             : state.range(1) == 0             ? "gus"
                                                               : "sb16") +
                 (second_pass ? ", pass 2" : ""));
}
BENCHMARK(BM_Seek)
    ->ArgsProduct({{30, 90, 180}, {sf::kNoSoundRow, 0, 4}, {1}})
    ->ArgsProduct({{30, 90, 180}, {sf::kNoSoundRow}, {2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
