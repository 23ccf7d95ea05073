// The program's entry: the command line, then a headless or a real-time run.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/data_search.h"
#include "app/library_versions.h"
#include "app/options.h"
#include "app/run.h"
#include "app/run_files.h"
#include "app/show_checkpoints.h"
#include "app/window_run.h"
#include "driver/main_sequence.h"
#include "hosts/sdl/key_bindings.h"
#include "hosts/sdl/realtime.h"
#include "machine/exit_codes.h"
#include "machine/host_files.h"
#include "music/sound_kit.h"

namespace sf::app {

namespace {

// The show opens "starfold.dat" in the current directory. --data names another file outright;
// without it the data set is searched for (app/data_search.h). False: there is none.
bool chooseDataFile(const Options& o) {
  std::string& override_path = machine::dataFileOverride();
  override_path = o.data_path;
  if (!o.data_path.empty()) return true;
  const DataSearch found = FindDataSet(DefaultDataPlaces());
  if (found.path.empty()) {
    std::fprintf(stderr, "starfold: %s\n", DataSetMissingMessage(found).c_str());
    return false;
  }
  if (found.path != kDataFileName) override_path = found.path;
  return true;
}

// The end of every run: standard output flushed. Console text that nobody reads (the reader
// of a pipe has gone) is no failure; any other failed write of it is one line and exit 1.
int finishStdout(int code) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  if (StdoutReaderGone()) return code;
  std::fprintf(stderr, "starfold: cannot write to standard output\n");
  return code == 0 ? kExitUsage : code;
}

int runProgram(const std::vector<std::string>& args) {
  const std::string config_path = ConfigFilePath();
  const CommandLine cl = ParseWithConfigFile(args, config_path);
  switch (cl.command) {
    case Command::Help:
      std::fputs(HelpText(sdl::HostKeysHelp()).c_str(), stdout);
      return 0;
    case Command::Version:
      std::fputs((VersionText() + LibraryVersionsText()).c_str(), stdout);
      return 0;
    case Command::UsageError:
      std::fprintf(stderr, "starfold: %s\n", cl.error.c_str());
      return kExitUsage;
    case Command::Run:
      break;
  }

  Options o = cl.options;
  if (o.save_config) {
    std::string error =
        config_path.empty() ? "no config file: neither XDG_CONFIG_HOME nor HOME is set" : "";
    std::string report;
    if (error.empty() && SaveConfigFile(config_path, args, o, report, error)) {
      std::printf("starfold: %s\n", report.c_str());
      return 0;
    }
    std::fprintf(stderr, "starfold: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!chooseDataFile(o)) return kFileNotFound;
  const std::string data = machine::dataFileOverride().empty() ? std::string(kDataFileName)
                                                               : machine::dataFileOverride();
  const std::string refused = CheckOutputs(data, {{"--dump", o.outputs.dump_path},
                                                  {"--trace", o.outputs.trace_path},
                                                  {"--wav", o.outputs.wav_path},
                                                  {"--capture", o.outputs.capture_path}});
  const std::string collides = CheckOutputNames(o.outputs.frames_dir, o.outputs.capture_path,
                                                {{"--dump", o.outputs.dump_path},
                                                 {"--trace", o.outputs.trace_path},
                                                 {"--wav", o.outputs.wav_path},
                                                 {"--capture", o.outputs.capture_path}});
  if (!refused.empty() || !collides.empty()) {
    std::fprintf(stderr, "starfold: %s\n", (!refused.empty() ? refused : collides).c_str());
    return kExitUsage;
  }
  int code = 0;
  if (o.headless) {
    PlanHeadlessRun(o.outputs, o.limits, o.stage, isatty(STDERR_FILENO) != 0);
    o.limits.keys = RunKeys(o.sound, true, o.limits.keys);
    code = RunHeadless({o.stage, o.outputs, o.limits, o.loop_ns});
  } else {
    o.limits.keys = RunKeys(o.sound, false, o.limits.keys);
    // The trace serves both hosts; the options keep its path with the headless outputs.
    o.window.trace_path = o.outputs.trace_path;
    // The stages the run passes through, for the stage seeks and the window's close.
    o.window.setup_stage = std::string(kSetupStageName);
    o.window.stages = RunStages(o.stage);
    // The keep-settings key writes what --save-config would, with the keys' changes.
    o.window.keep_settings = [config_path, args, kept = o](const sdl::KeptSettings& k) {
      if (config_path.empty()) return std::string("settings not kept: no config file");
      Options s = kept;
      s.window.volume = k.volume;
      s.window.fullscreen = k.fullscreen;
      s.window.scale = k.scale;
      std::string report, error;
      if (!SaveConfigFile(config_path, args, s, report, error)) {
        std::fprintf(stderr, "starfold: %s\n", error.c_str());
        return std::string("settings not kept (see the console)");
      }
      std::printf("starfold: %s\n", report.c_str());
      std::fflush(stdout);
      return std::string("settings kept");
    };
    o.window.music_position = [](int& order, int& row) {
      music::Position p;
      if (!music::Kit().renderedPosition(p)) return false;
      order = p.order;
      row = p.row;
      return true;
    };
    const std::function<void()> program = ShowProgram(o.stage);
    ShowCheckpointStore checkpoints(!o.stage.empty());
    o.window.checkpoints = &checkpoints;
    try {
      code = RunWindow(o.window, o.limits, [&](machine::Host& host) {
        return RunOnMachine(host, program, o.loop_ns, &checkpoints);
      });
    } catch (const sdl::RealTimeError& e) {
      std::fprintf(stderr, "starfold: %s\n", e.what());
      code = kExitUsage;
    }
  }
  return code;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  IgnoreBrokenPipes();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return finishStdout(runProgram(args));
}

}  // namespace sf::app
