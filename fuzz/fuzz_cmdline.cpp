// The command line: the bytes are the arguments, separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf::app;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const CommandLine cl = ParseCommandLine(args);
  // A refusal always says why; nothing else carries a message.
  if ((cl.command == Command::UsageError) == cl.error.empty()) std::abort();
  if (cl.command != Command::Run) return 0;
  const Options& o = cl.options;
  if (o.headless && (o.save_config || o.window.scale != 0)) std::abort();
  // What the command line gives, --save-config writes so that it reads back the same, or says
  // why it cannot; only a control byte or a length stands in the way.
  if (o.headless) return 0;
  const std::string problem = ConfigProblem(o);
  if (problem.rfind("--save-config", 0) == 0) std::abort();
  if (!problem.empty()) return 0;
  const std::string text = ConfigFileText(o);
  const CommandLine back = ParseWithConfigText({}, text, "saved.conf");
  if (back.command != Command::Run || ConfigFileText(back.options) != text) std::abort();
  return 0;
}
