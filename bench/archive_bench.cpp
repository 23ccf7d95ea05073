// Speed of a lookup in a large directory (a million entries, the wanted ones at the end, as a
// modded data set with a long tail of extras would have them) and of the whole-file check of
// that directory. A lookup opens the file and finds the entry through the directory's index.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"

namespace {

struct LargeArchive {
  std::string dir, path;
  LargeArchive() {
    char tmpl[] = "/tmp/archive_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/large.dat";
    std::vector<sf::ArchiveEntryData> entries(1'000'000);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "extra" + std::to_string(i);
    entries.push_back({"font.pal", std::vector<uint8_t>(768, 1), 0, ""});
    sf::writearchive(path, entries);
    // A file changed within the last second has its directory compared at every lookup, in
    // case a second change kept its times: wait until it has settled, as a data set has.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  ~LargeArchive() { std::filesystem::remove_all(dir); }
};

LargeArchive& Large() {
  static LargeArchive archive;
  return archive;
}

void BM_LookupInLargeDirectory(benchmark::State& state) {
  sf::assignarc(Large().path);
  const std::string name = state.range(0) != 0 ? "font.pal" : "not there";
  for (auto _ : state) benchmark::DoNotOptimize(sf::fileoffs(name));
}
BENCHMARK(BM_LookupInLargeDirectory)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CheckLargeDirectory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sf::checkarchive(Large().path));
}
BENCHMARK(BM_CheckLargeDirectory)->Unit(benchmark::kMillisecond);

}  // namespace
