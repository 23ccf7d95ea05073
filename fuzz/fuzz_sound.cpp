// The --sound value, through the command line as the user gives it.
#include <string>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf::app;
  const std::string value(reinterpret_cast<const char*>(data), size);
  const CommandLine cl = ParseCommandLine({"--headless", "--sound", value});
  if (cl.command == Command::UsageError && cl.error.empty()) std::abort();
  if (cl.command == Command::Run && !cl.options.sound) std::abort();
  return 0;
}
