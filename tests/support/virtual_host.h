// A small virtual-time host for tests: time moves only when the machine sleeps, refreshes are
// counted and can be inspected, keys come from a list, console text is kept.
#pragma once

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/setup.h"
#include "machine/machine.h"

namespace sf::testing {

class VirtualHost : public machine::Host {
 public:
  int64_t now() override { return now_; }
  void sleepUntil(int64_t t) override {
    if (t > now_) now_ = t;
  }
  void refresh(const machine::Refresh& r) override {
    ++refreshes;
    std::memcpy(last_dac, r.dac, sizeof last_dac);
    if (on_refresh) on_refresh(r);
  }
  void pollKeys(int64_t t, std::vector<machine::KeyEvent>& out) override {
    while (next_key < keys.size() && keys[next_key].time_ns <= t) out.push_back(keys[next_key++]);
  }
  int64_t nextKeyTime() override { return next_key < keys.size() ? keys[next_key].time_ns : -1; }
  void console(std::string_view text) override { console_text += text; }
  // Every event as its trace line's text, for the tests to read as the trace file would.
  void event(uint32_t index, int64_t time_ns, const machine::ShowEvent& e) final {
    if (machine::Traced(e))
      trace(index, time_ns, machine::EventText(e));
    else
      resumable(time_ns, e.stage);
  }
  // A point where the stage `stage` can be resumed (no trace line).
  virtual void resumable(int64_t /*time_ns*/, std::string_view /*stage*/) {}
  virtual void trace(uint32_t index, int64_t time_ns, std::string_view event) {
    trace_lines.push_back(std::to_string(index) + " " + std::to_string(time_ns / 1000) + " " +
                          std::string(event));
    trace_events.emplace_back(time_ns, std::string(event));
  }
  // Machine time of the first trace event with this text, or -1.
  int64_t traceTime(std::string_view event) const {
    for (const auto& [t, e] : trace_events)
      if (e == event) return t;
    return -1;
  }

  // The trace lines whose event starts with prefix, as (refresh index, event), in order.
  std::vector<std::pair<uint32_t, std::string>> traceLines(std::string_view prefix) const {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const std::string& line : trace_lines) {
      std::istringstream in(line);
      uint32_t index = 0;
      int64_t us = 0;
      std::string rest;
      in >> index >> us;
      std::getline(in >> std::ws, rest);
      if (rest.rfind(prefix, 0) == 0) out.emplace_back(index, rest);
    }
    return out;
  }

  int64_t now_ = 0;
  int refreshes = 0;
  uint8_t last_dac[768] = {};
  std::function<void(const machine::Refresh&)> on_refresh;
  std::vector<machine::KeyEvent> keys;
  size_t next_key = 0;
  std::string console_text;
  std::vector<std::string> trace_lines;                       // as the trace file writes them
  std::vector<std::pair<int64_t, std::string>> trace_events;  // (time, event)
};

// The keys a person types into the setup screen to choose "No sound" (done by 2.35 s), then
// `later`.
inline std::vector<machine::KeyEvent> NoSoundThen(std::vector<machine::KeyEvent> later = {}) {
  std::vector<machine::KeyEvent> keys =
      SetupKeys({kNoSoundRow, 0, 0, 0}, kSetupKeysStartNs, kSetupKeysStepNs);
  keys.insert(keys.end(), later.begin(), later.end());
  return keys;
}

// A machine on a virtual host, installed as the machine the show uses for the test's life.
struct VirtualMachine {
  VirtualHost host;
  machine::Machine machine{host};
  VirtualMachine() { machine::setMachine(&machine); }
  ~VirtualMachine() { machine::setMachine(nullptr); }
};

}  // namespace sf::testing
