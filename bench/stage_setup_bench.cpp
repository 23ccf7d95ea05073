// Each stage's set-up: the wall time from the stage's start to its first wait on the clock,
// the work a real-time run cannot keep the clock through. The stage runs as `--stage NAME
// --sound sb16` would, headless; the run ends at that first wait. Manual time: each iteration
// counts the set-up alone, not the setup screen before it.
//
// The data set: $STARFOLD_DATA, else the build tree's starfold.dat beside the bench's folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench_machine.h"
#include "driver/main_sequence.h"
#include "hosts/headless/headless_host.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// A headless host that times the stage's set-up and ends the run at its first wait; for the
// setup screen, the whole screen's work (its waits cost nothing here): the picture, the bar and,
// once the choice is made, the loads of the driver and the module.
class SetupTimer final : public sf::machine::Host {
 public:
  SetupTimer(sf::machine::Host& inner, std::string stage)
      : inner_(inner), stage_(std::move(stage)) {}
  int64_t now() override { return inner_.now(); }
  void sleepUntil(int64_t t) override {
    if (began_ && stage_ != "setup" && t > inner_.now()) {
      seconds = std::chrono::duration<double>(Clock::now() - start_).count();
      throw sf::ProgramExit(0);
    }
    inner_.sleepUntil(t);
  }
  void refresh(const sf::machine::Refresh& r) override { inner_.refresh(r); }
  void pollKeys(int64_t t, std::vector<sf::machine::KeyEvent>& out) override {
    inner_.pollKeys(t, out);
  }
  int64_t nextKeyTime() override { return inner_.nextKeyTime(); }
  void modeChanged(sf::machine::VideoMode m) override { inner_.modeChanged(m); }
  void console(std::string_view text) override { inner_.console(text); }
  void event(uint32_t index, int64_t t, const sf::machine::ShowEvent& e) override {
    if (e.begins(stage_)) {
      began_ = true;
      start_ = Clock::now();
    }
    if (stage_ == sf::kSetupStageName && e.kind == sf::machine::EventKind::StageEnd &&
        e.stage == stage_) {
      seconds = std::chrono::duration<double>(Clock::now() - start_).count();
      throw sf::ProgramExit(0);
    }
    inner_.event(index, t, e);
  }
  sf::machine::AudioSink* audio() override { return inner_.audio(); }

  double seconds = -1;

 private:
  sf::machine::Host& inner_;
  std::string stage_;
  bool began_ = false;
  Clock::time_point start_;
};

void BM_StageSetup(benchmark::State& state, const std::string& stage) {
  sf::machine::dataFileOverride() = sf::bench::DataSet();
  sf::headless::HeadlessConfig config;
  sf::hosts::RunLimits limits;
  limits.keys = sf::app::RunKeys(std::array<int16_t, 4>{4, 0, 0, 0}, true, {});
  config.console = nullptr;
  for (auto _ : state) {
    sf::headless::HeadlessHost host(config, {}, limits);
    SetupTimer timer(host, stage);
    sf::app::RunOnMachine(timer, sf::app::ShowProgram(stage == "setup" ? "intro" : stage));
    if (timer.seconds < 0) {
      state.SkipWithError("the stage never waited");
      break;
    }
    state.SetIterationTime(timer.seconds);
  }
  sf::machine::dataFileOverride().clear();
}

const bool registered = [] {
  std::vector<std::string> stages = {"setup"};
  for (const std::string& stage : sf::StageNames()) stages.push_back(stage);
  for (const std::string& stage : stages)
    benchmark::RegisterBenchmark(("BM_StageSetup/" + stage).c_str(), BM_StageSetup, stage)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
