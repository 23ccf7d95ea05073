// The config file and --save-config's round trip. The bytes up to the first two NUL bytes in a
// row are the file's text; the rest are command-line arguments, separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_file.h"
#include "app/options.h"

namespace {

bool holdsControl(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf::app;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = std::min(bytes.find(std::string_view("\0\0", 2)), bytes.size());
  const std::string_view text = bytes.substr(0, split);
  std::vector<std::string> args;
  if (split + 2 <= bytes.size()) {
    args.emplace_back();
    for (const char c : bytes.substr(split + 2)) {
      if (c == 0) {
        args.emplace_back();
      } else {
        args.back() += c;
      }
    }
  }
  const CommandLine alone = ParseCommandLine(args);
  const CommandLine cl = ParseWithConfigText(args, text, "fuzz.conf");
  if ((cl.command == Command::UsageError) == cl.error.empty()) std::abort();
  if (alone.command == Command::Run && cl.command == Command::UsageError) {
    // The file's own fault: one short line, named, with what it quotes escaped.
    if (cl.error.rfind("fuzz.conf:", 0) != 0 || holdsControl(cl.error) || cl.error.size() > 400)
      std::abort();
  }
  if (cl.command != Command::Run || cl.options.headless) return 0;

  // --save-config writes the settings in effect, values from the command line included, so
  // that they read back the same, or says why it cannot.
  const Options& o = cl.options;
  const std::string problem = ConfigProblem(o);
  if (problem.rfind("--save-config", 0) == 0) std::abort();
  if (!problem.empty()) return 0;
  const std::string fresh = ConfigFileText(o);
  const CommandLine back = ParseWithConfigText({}, fresh, "saved.conf");
  if (back.command != Command::Run || ConfigFileText(back.options) != fresh) std::abort();
  // Written over the file's own text: the same settings, the rest of the text kept.
  if (ParseWithConfigText({}, text, "fuzz.conf").command != Command::Run) return 0;
  const std::string updated = UpdatedConfigText(text, o);
  if (updated.empty()) return 0;
  const CommandLine again = ParseWithConfigText({}, updated, "saved.conf");
  if (again.command != Command::Run || ConfigFileText(again.options) != fresh) std::abort();
  return 0;
}
