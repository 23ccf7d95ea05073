// The --keys script and its time values.
#include <string_view>

#include "hosts/shared/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<machine::KeyEvent> events;
  std::string error;
  if (hosts::ParseKeyScript(text, events, error)) {
    // Events come in time order.
    for (size_t i = 1; i < events.size(); ++i)
      if (events[i].time_ns < events[i - 1].time_ns) std::abort();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  hosts::ParseSeconds(text);
  return 0;
}
