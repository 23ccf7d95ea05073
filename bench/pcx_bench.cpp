// Speed of the PCX decoder (a 320 x 200 picture from a file, palette into a block and into
// the DAC) and of the PCX writer.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "display/pcx.h"
#include "display/pcx_writer.h"

namespace {

// A picture like the show's: smooth areas with long runs and busy detail with short ones.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> pix(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int dx = x - 160, dy = y - 100;
      pix[y * 320 + x] = static_cast<uint8_t>(
          (dx * dx + 2 * dy * dy) < 6000 ? (dx * dx + dy * dy) / 40 : ((x * 7) ^ (y * 13)) & 0xF0);
    }
  return pix;
}

std::vector<uint8_t> palette8() {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 5);
  return pal;
}

struct PcxFile {
  std::string dir, path;
  int64_t size = 0;
  PcxFile() {
    char tmpl[] = "/tmp/pcx_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/bench.pcx";
    const std::vector<uint8_t> pix = picture(), pal = palette8();
    const std::vector<uint8_t> f = sf::EncodePcx(pix.data(), 320, 200, pal.data());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
    size = static_cast<int64_t>(f.size());
  }
  ~PcxFile() { std::filesystem::remove_all(dir); }
};

void BM_LoadPcx(benchmark::State& state) {
  sf::bench::BenchMachine machine;
  PcxFile file;
  std::vector<uint8_t> page(64000), pal(768);
  const bool to_dac = state.range(0) != 0;
  for (auto _ : state) {
    sf::LoadPcx(file.path, page.data(), 0, 0, to_dac ? nullptr : pal.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * file.size);  // coded bytes read
  state.SetItemsProcessed(state.iterations());              // pictures
  state.SetLabel("file of " + std::to_string(file.size) + " bytes");
}
BENCHMARK(BM_LoadPcx)->Arg(0)->Arg(1)->ArgName("to_dac");

void BM_EncodePcx(benchmark::State& state) {
  const std::vector<uint8_t> pix = picture(), pal = palette8();
  for (auto _ : state) benchmark::DoNotOptimize(sf::EncodePcx(pix.data(), 320, 200, pal.data()));
  state.SetBytesProcessed(state.iterations() * 64000);  // pixels coded
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePcx);

}  // namespace
