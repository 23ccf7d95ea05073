// The browser program's entry: the page passes the options of its address as a command line
// (?stage=NAME is --stage NAME, ?sound=DEVICE --sound DEVICE, ?scale=N --scale N, ?headless
// --headless, ?keys=SPEC --keys SPEC, ?max-frames=N and ?until=SECONDS the headless limits),
// the same parser as the native program reads it, and the run goes on a WebHost. The native
// program's file outputs have no meaning in a page and are not passed. The page has written the
// data set to starfold.dat beforehand (when it could fetch it: otherwise the show reports the
// missing file as the native program does).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "app/show_checkpoints.h"
#include "driver/main_sequence.h"
#include "hosts/web/page_bridge.h"
#include "hosts/web/web_host.h"
#include "machine/exit_codes.h"
#include "machine/host_files.h"

namespace {

int run(int argc, char** argv) {
  using namespace sf;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::CommandLine cl = app::ParseCommandLine(args);
  switch (cl.command) {
    case app::Command::Help:
      // The page's own keys (web/starfold-page.js) in the place of the window's.
      std::fputs(app::HelpText("  F, Alt+Enter          fullscreen on and off (also the page's "
                               "button)\n")
                     .c_str(),
                 stdout);
      return 0;
    case app::Command::Version:
      std::fputs(app::VersionText().c_str(), stdout);
      return 0;
    case app::Command::UsageError:
      std::fprintf(stderr, "starfold: %s\n", cl.error.c_str());
      return kExitUsage;
    case app::Command::Run:
      break;
  }
  app::Options o = cl.options;
  machine::dataFileOverride() = o.data_path;
  if (o.headless) app::PlanHeadlessRun(o.outputs, o.limits, o.stage, false);
  o.limits.keys = app::RunKeys(o.sound, o.headless, o.limits.keys);
  web::WebHost host(o.headless, o.limits);
  // The seek bar's length: the whole show's end scroller begins about kShowScrollerStartNs
  // after the setup screen, which is near enough from the show's first stage for a bar.
  host.setStageOrder(std::string(kSetupStageName), app::RunStages(o.stage),
                     o.stage.empty() ? app::kShowScrollerStartNs : 0);
  const std::function<void()> program = app::ShowProgram(o.stage);
  // A seek starts the program again, from the latest checkpoint before its target or from its
  // start, replayed up to the target (web_host.h).
  app::ShowCheckpointStore checkpoints(!o.stage.empty());
  if (!o.headless) host.setCheckpoints(&checkpoints);
  for (;;) {
    try {
      return app::RunOnMachine(host, program, o.loop_ns, &checkpoints);
    } catch (const web::SeekRestart&) {
      host.beginReplay();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int code = run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  sf::web::PageExit(code);
  return code;
}
