// A seek in the window: the real-time host's own replay path (no window; with sound the music's
// positions from the song's cache, the device's frames counted on the show's thread as the
// replay goes), run as the window's show thread runs it, one host with
// its checkpoints kept over all the seeks of a benchmark as one window keeps them. The pass has
// been played once (by a replay to its end) before the seeks measured, as a person seeks in a
// show that has run. The target times cover the first 180 s of a pass through the show, in the
// first pass and in the second of a --loop run; the sound devices are none and the two dearest
// to render, a time inside and the end of the skull (with each of them too), and the last
// second of each long stage. The label adds the refreshes each seek replayed.
//
//   STARFOLD_DATA=build/starfold.dat build/bench/starfold_bench --benchmark_filter=Seek
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/run.h"
#include "app/show_checkpoints.h"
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

// How long the end scroller runs before a --loop run starts again, and a time well inside the
// second pass's setup screen or intro then.
constexpr int64_t kLoopNs = 10'000'000'000;
constexpr int64_t kSecondPassNs = sf::app::kShowScrollerStartNs + kLoopNs + 1'000'000'000;
// How far into the second pass it is played (short of its end scroller and a third pass).
constexpr int64_t kPlayedNs = 177'500'000'000;

// range(0): the target in seconds into its pass; range(1): the setup screen's device row (6: no
// sound); range(2): the pass, 1 or 2 (a --loop run).
void BM_Seek(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sf::machine::dataFileOverride() = sf::bench::DataSet();
  const std::array<int16_t, 4> rows{static_cast<int16_t>(state.range(1)), 0, 0, 0};
  const bool second_pass = state.range(2) == 2;
  int64_t target_ns = state.range(0) * 1'000'000'000;
  const std::optional<int64_t> loop_ns =
      second_pass ? std::optional<int64_t>(kLoopNs) : std::nullopt;
  // The audio output outlives the seeks, as in a window; each seek keeps its device open.
  sf::sdl::SdlAudioSink audio;
  sf::player::FrameExchange exchange;
  sf::player::RunClock clock;
  sf::player::RealTimeHost host(exchange, clock, [] {});
  sf::app::ShowCheckpointStore checkpoints(false);
  host.setCheckpoints(&checkpoints);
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
      sf::app::RunOnMachine(host, sf::app::ShowProgram(""), loop_ns, &checkpoints);
    } catch (const ReplayReached&) {
    }
  };
  // The pass played up to its end scroller; the audio device opened once, before the seeks. A
  // second pass's target is as far from its setup screen's begin (its first checkpoint) as in
  // the first pass.
  seek(sf::app::kShowScrollerStartNs);
  if (second_pass) {
    seek(kSecondPassNs + kPlayedNs);
    target_ns += host.checkpointTimes().at(0);
  }
  const uint64_t replayed_before = host.replayedRefreshes();
  int64_t seeks = 0;
  for (auto _ : state) {
    seek(target_ns);
    ++seeks;
  }
  const uint64_t per_seek =
      (host.replayedRefreshes() - replayed_before) / std::max<int64_t>(1, seeks);
  audio.close();
  sf::machine::dataFileOverride().clear();
  state.SetLabel(std::string(state.range(1) == sf::kNoSoundRow ? "no sound"
                             : state.range(1) == 0             ? "gus"
                                                               : "sb16") +
                 (second_pass ? ", pass 2" : "") + ", " + std::to_string(per_seek) +
                 " refreshes replayed");
}
BENCHMARK(BM_Seek)
    ->ArgsProduct({{30, 90, 180}, {sf::kNoSoundRow, 0, 4}, {1}})
    ->ArgsProduct({{30, 90, 180}, {sf::kNoSoundRow}, {2}})
    ->ArgsProduct({{180}, {0}, {2}})
    // The end of the skull, the longest stage to replay from its begin, and a time inside it:
    // a seek there replays from the latest of its resume points.
    ->ArgsProduct({{177}, {sf::kNoSoundRow}, {1, 2}})
    ->ArgsProduct({{165, 177}, {0, 4}, {1}})
    ->ArgsProduct({{165}, {sf::kNoSoundRow}, {1}})
    // Just before the end of each long stage (silent): what replaying that stage costs.
    ->ArgsProduct({{25, 52, 81, 96, 110, 138, 153}, {sf::kNoSoundRow}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
