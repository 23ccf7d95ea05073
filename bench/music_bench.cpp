// Speed of the sound kit: one second of the show's module rendered through the kit for each
// emulated device, as the machine's sound interrupt does it during the show (a piece at every
// refresh). The "x_realtime" counter is seconds of music per second of work: the multiple of
// real time.
//
// The module is the data set's "starfold.gdm": from $STARFOLD_DATA, else the build tree's
// starfold.dat beside the bench's folder, else ./starfold.dat.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "bench_machine.h"
#include "machine/runtime_error.h"
#include "music/devices.h"
#include "music/music.h"
#include "music/music_cache.h"

namespace {

// An archive of the six drivers and the module, written once; empty when there is no module.
const std::string& KitArchive() {
  static const std::string path = [] {
    std::vector<uint8_t> module;
    try {
      const std::string data = sf::bench::DataSet();
      sf::assignarc(data);
      module = sf::readentry(data, sf::findentry("starfold.gdm"));
    } catch (const sf::RuntimeError&) {
      return std::string();
    }
    std::vector<sf::ArchiveEntryData> entries;
    for (const sf::music::DeviceProfile& d : sf::music::Devices())
      entries.push_back({d.entry, sf::music::EncodeDescriptor(d), 0, ""});
    entries.push_back({"starfold.gdm", module, 0, ""});
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("music_bench_" + std::to_string(getpid()) + ".dat"))
                              .string();
    sf::writearchive(p, entries);
    std::atexit([] { std::filesystem::remove(KitArchive()); });
    return p;
  }();
  return path;
}

// Loads `device`'s driver from the kit's archive as the setup screen does; false (the benchmark
// skipped with the kit's error) when it does not load.
bool LoadDriver(const std::string& archive, const sf::music::DeviceProfile& device,
                benchmark::State& state) {
  sf::assignarc(archive);
  uint16_t port = 0xFFFF;
  uint8_t irq = 255, dma = 255;
  const sf::ArcEntry driver = sf::findentry(device.entry);
  if (sf::LoadMSE(archive, driver.offs, 22, 1024, port, irq, dma, driver.orgsize) == 0) return true;
  state.SkipWithError(sf::MusicErrorText().c_str());
  return false;
}

void BM_RenderOneSecond(benchmark::State& state) {
  const sf::music::DeviceProfile& device =
      sf::music::Devices()[static_cast<size_t>(state.range(0))];
  state.SetLabel(device.name);
  const std::string& archive = KitArchive();
  if (archive.empty()) {
    state.SkipWithError("no starfold.gdm in the data set");
    return;
  }
  sf::bench::BenchMachine b;
  if (!LoadDriver(archive, device, state)) return;
  sf::ArcFile file(archive);
  uint16_t flags = 0;
  sf::GDMHeader header;
  const sf::ArcEntry module = sf::findentry("starfold.gdm");
  if (sf::LoadGDM(file, module.offs, flags, header, module.orgsize) != 0) {
    state.SkipWithError(sf::MusicErrorText().c_str());
    return;
  }
  sf::StartOutput(8, 0);
  sf::StartMusic();
  // A second from the start of each order from the tunnel's beats to the skull scene in turn,
  // where every channel is busy (the end scroller's loop is calmer).
  int order = 0;
  for (auto _ : state) {
    sf::SetMusicStart(static_cast<uint8_t>(6 + order));
    order = (order + 1) % 20;
    b.machine.delay(1000);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  sf::ShutdownSoundKit();
}
BENCHMARK(BM_RenderOneSecond)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The module load (the player's parse of the module, for the kit's renderer and its position
// scout): what a seek from a checkpoint with sound pays to load the module again.
void BM_LoadModule(benchmark::State& state) {
  const std::string& archive = KitArchive();
  if (archive.empty()) {
    state.SkipWithError("no starfold.gdm in the data set");
    return;
  }
  sf::bench::BenchMachine b;
  if (!LoadDriver(archive, sf::music::Devices()[0], state)) return;
  sf::ArcFile file(archive);
  const sf::ArcEntry module = sf::findentry("starfold.gdm");
  for (auto _ : state) {
    uint16_t flags = 0;
    sf::GDMHeader header;
    if (sf::LoadGDM(file, module.offs, flags, header, module.orgsize) != 0) {
      state.SkipWithError(sf::MusicErrorText().c_str());
      break;
    }
    sf::UnloadModule();
  }
  sf::ShutdownSoundKit();
}
BENCHMARK(BM_LoadModule)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The song's cache filled from the music's start as far as it renders ahead (300 s) in each
// device's format: how long a seek to a moment the cache has not reached waits at most, right
// after the music starts. "x_realtime": seconds of music cached per second.
void BM_CacheFill(benchmark::State& state) {
  const sf::music::DeviceProfile& device =
      sf::music::Devices()[static_cast<size_t>(state.range(0))];
  state.SetLabel(device.name);
  std::vector<uint8_t> module;
  try {
    const std::string data = sf::bench::DataSet();
    sf::assignarc(data);
    module = sf::readentry(data, sf::findentry("starfold.gdm"));
  } catch (const sf::RuntimeError&) {
    state.SkipWithError("no starfold.gdm in the data set");
    return;
  }
  const int64_t frames = int64_t{sf::music::MusicCache::kAheadSeconds} * device.rate;
  std::vector<int16_t> last(sf::music::kMusicBlockFrames * static_cast<size_t>(device.channels));
  for (auto _ : state) {
    sf::music::MusicCacheShelf shelf;
    const std::shared_ptr<sf::music::MusicCache> cache =
        shelf.get(module, {device.rate, device.channels, device.bits, device.interpolation});
    cache->copy(frames - static_cast<int64_t>(sf::music::kMusicBlockFrames),
                sf::music::kMusicBlockFrames, last.data());
    benchmark::DoNotOptimize(cache->at(frames));
    state.counters["MB"] = static_cast<double>(cache->sampleBytes()) / 1e6;
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * sf::music::MusicCache::kAheadSeconds,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheFill)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
