// The --sound value, through the command line as the user gives it.
#include <string>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf::app;
  const std::string value(reinterpret_cast<const char*>(data), size);
  const CommandLine cl = ParseCommandLine({"--headless", "--sound", value});
  if (cl.command == Command::UsageError && cl.error.empty()) std::abort();
  // A run has the device typed for it, but for "ask", which leaves the choice to a person.
  if (cl.command == Command::Run && !cl.options.sound && value != "ask") std::abort();
  return 0;
}
