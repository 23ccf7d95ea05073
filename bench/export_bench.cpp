// Speed of the headless exports: PNG frames through the pool of encoders (frames per second with
// 1, 2 and one worker per core, palette and RGB files, into a fresh temporary folder as a run
// meets it, or over the files of the last round as a second run into the same folder does), the
// digest of a picture, and the conversion of a refresh to RGB bytes and to the window's 32-bit
// pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/temp_file.h"
#include "hosts/output/encoded_frames.h"
#include "hosts/output/frame_files.h"
#include "hosts/output/frame_writer.h"
#include "hosts/picture/picture.h"
#include "machine/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace sf::machine;

// A moving picture with smooth areas and edges, as the show's effects have, and a palette
// ramp: frame k of a loop of 64.
struct Pictures {
  std::vector<std::vector<uint8_t>> pages;
  std::vector<uint8_t> dac = std::vector<uint8_t>(kDacSize);
  Pictures() {
    for (int i = 0; i < 256; ++i) {
      dac[3 * i] = static_cast<uint8_t>(i / 4);
      dac[3 * i + 1] = static_cast<uint8_t>((i * 3 / 4) % 64);
      dac[3 * i + 2] = static_cast<uint8_t>(63 - i / 4);
    }
    for (int k = 0; k < 64; ++k) {
      std::vector<uint8_t> page(kPageSize);
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
          const double v = std::sin(x / 17.0 + k / 5.0) + std::sin(y / 11.0 - k / 7.0) +
                           std::sin((x + y) / 23.0);
          page[y * kScreenWidth + x] = static_cast<uint8_t>(static_cast<int>(v * 40 + 128) & 0xF8);
        }
      pages.push_back(std::move(page));
    }
  }
  Refresh refresh(uint32_t index) const {
    return Refresh{index, 0, dac.data(), pages[index % pages.size()].data(), VideoMode::Mode13h};
  }
};

const Pictures& pictures() {
  static const Pictures p;
  return p;
}

// Arguments: workers (0: one per core), 1 for RGB files, 1 for a fresh folder each round (0: the
// same folder, whose files each round replaces).
void BM_FrameExport(benchmark::State& state) {
  const fs::path base = fs::temp_directory_path() / ("frame_bench_" + std::to_string(getpid()));
  const auto kind = state.range(1) != 0 ? sf::output::PngKind::Rgb : sf::output::PngKind::Palette;
  const bool fresh = state.range(2) != 0;
  constexpr uint32_t kFrames = 256;
  int round = 0;
  fs::path dir = base / "same";
  fs::create_directories(dir);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      fs::remove_all(dir);
      dir = base / std::to_string(round++);
      fs::create_directories(dir);
      state.ResumeTiming();
    }
    sf::output::FrameWriter writer(dir.string(), kind, static_cast<unsigned>(state.range(0)));
    for (uint32_t i = 0; i < kFrames; ++i) writer.submit(pictures().refresh(i));
    writer.finish();
  }
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  fs::remove_all(base);
}
BENCHMARK(BM_FrameExport)
    ->ArgNames({"workers", "rgb", "fresh"})
    ->ArgsProduct({{1, 2, 0}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the folder's file system alone costs a whole show's frames, with the calls the frame
// writer makes: 16,611 unnamed files of a palette frame's mean size written by `threads`
// threads, named in order by one (as the writer does), or each named by the thread that wrote
// it (order 0: the files appear in any order). The floor of a --frames run on that disk.
void BM_FolderFloor(benchmark::State& state) {
  constexpr int kFiles = 16611;
  constexpr size_t kBytes = 17757;
  const std::vector<uint8_t> bytes(kBytes, 0x5A);
  const int threads = static_cast<int>(state.range(0));
  const bool in_order = state.range(1) != 0;
  const fs::path base = fs::temp_directory_path() / ("folder_bench_" + std::to_string(getpid()));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = base / std::to_string(round++);
    fs::create_directories(dir);
    std::vector<int> fds(kFiles, -1);
    std::mutex mutex;
    std::condition_variable written;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto name = [&dir](int i) {
      return sf::output::FramePath(dir.string(), static_cast<uint32_t>(i));
    };
    state.ResumeTiming();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (int i; (i = next++) < kFiles;) {
          const int fd = sf::files::CreateUnnamedBeside(name(i));
          if (fd < 0 || ::write(fd, bytes.data(), kBytes) != static_cast<ssize_t>(kBytes))
            failed = true;
          if (!in_order) {
            if (fd >= 0 && sf::files::CommitUnnamed(fd, name(i), "part") != 0) failed = true;
            if (fd >= 0) ::close(fd);
            continue;
          }
          {
            std::lock_guard lock(mutex);
            fds[i] = fd;
          }
          written.notify_one();
        }
      });
    if (in_order) {
      for (int i = 0; i < kFiles; ++i) {
        int fd;
        {
          std::unique_lock lock(mutex);
          written.wait(lock, [&] { return fds[i] != -1 || failed; });
          fd = fds[i];
        }
        if (fd < 0 || sf::files::CommitUnnamed(fd, name(i), "part") != 0) failed = true;
        if (fd >= 0) ::close(fd);
      }
    }
    for (std::thread& t : pool) t.join();
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("no unnamed files here, or the disk is full");
      break;
    }
  }
  fs::remove_all(base);
}
BENCHMARK(BM_FolderFloor)
    ->ArgNames({"threads", "in_order"})
    ->ArgsProduct({{1, 4, 15}, {1, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The digest by which the encoders find a picture drawn again: once for every frame.
void BM_DigestPicture(benchmark::State& state) {
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sf::output::DigestPicture(pictures().refresh(i++)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kPageSize + kDacSize));
}
BENCHMARK(BM_DigestPicture);

void BM_RefreshToRgb(benchmark::State& state) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kPageSize) * 3);
  uint32_t i = 0;
  for (auto _ : state) {
    sf::output::RefreshToRgb(pictures().refresh(i++), rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPageSize);
}
BENCHMARK(BM_RefreshToRgb);

void BM_ConvertFrameArgb(benchmark::State& state) {
  std::vector<uint32_t> argb(kPageSize);
  uint32_t i = 0;
  for (auto _ : state) {
    const Refresh r = pictures().refresh(i++);
    sf::picture::convertFrame(r.vram, r.dac, argb.data(), kScreenWidth);
    benchmark::DoNotOptimize(argb.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPageSize);
}
BENCHMARK(BM_ConvertFrameArgb);

}  // namespace
