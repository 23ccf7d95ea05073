// The page's sound output. See web_audio.h.
#include "hosts/web/web_audio.h"

#include <cstdint>

#include "hosts/web/page_bridge.h"
#include "machine/machine.h"

namespace sf::web {

bool WebAudioSink::open(const machine::AudioFormat& format, std::string& error) {
  if (!PageAudioOpen(format.rate, format.channels, format.bits)) {
    error = "the page has no sound output";
    return false;
  }
  open_ = true;
  return true;
}

void WebAudioSink::close() {
  // Without a successful open, or on a second call, the page is not asked to close anything.
  if (!open_) return;
  PageAudioClose();
  open_ = false;
}

bool WebAudioSink::load(const std::vector<uint8_t>& module, int interpolation, std::string& error) {
  if (!PageMusicLoad(module.data(), static_cast<int>(module.size()), interpolation)) {
    error = "the page's module player is not there";
    return false;
  }
  return true;
}

namespace {

// The machine's time now, in ns (0 between runs).
double machineNs() {
  machine::Machine* m = machine::currentMachine();
  // A double holds whole nanoseconds exactly up to 2^53, about 104 days of machine time.
  return m != nullptr ? static_cast<double>(m->now()) : 0;
}

}  // namespace

void WebAudioSink::play(uint8_t order) { PageMusicPlay(order, machineNs()); }
void WebAudioSink::jump(uint8_t order) { PageMusicJump(order, machineNs()); }
void WebAudioSink::stop() { PageMusicStop(machineNs()); }
void WebAudioSink::unload() { PageMusicUnload(); }

void WebAudioSink::heard(uint8_t& order, uint8_t& row) {
  // The position comes packed as order * 256 + row: 773 gives order 3 (773 >> 8) and row 5 (773 &
  // 0xFF).
  const int p = PageMusicHeard(machineNs());
  order = static_cast<uint8_t>(p >> 8);
  row = static_cast<uint8_t>(p & 0xFF);
}

void WebAudioSink::resume(uint8_t order, int64_t since_ns, int64_t until_ns) {
  // INT64_MAX means the music was not stopped. It is swapped for the page's -1 before the
  // conversion, since as a double it would round to 2^63 and read as a real stop time.
  PageMusicResume(order, static_cast<double>(since_ns),
                  until_ns == INT64_MAX ? -1 : static_cast<double>(until_ns));
}

}  // namespace sf::web
