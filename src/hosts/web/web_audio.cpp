// The page's sound output. See web_audio.h.
#include "hosts/web/web_audio.h"

#include "hosts/web/page_bridge.h"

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

void WebAudioSink::play(uint8_t order) { PageMusicPlay(order); }
void WebAudioSink::jump(uint8_t order) { PageMusicJump(order); }
void WebAudioSink::stop() { PageMusicStop(); }
void WebAudioSink::unload() { PageMusicUnload(); }

void WebAudioSink::heard(uint8_t& order, uint8_t& row) {
  asked_ = true;
  const int p = PageMusicHeard();
  order = static_cast<uint8_t>(p >> 8);
  row = static_cast<uint8_t>(p & 0xFF);
}

}  // namespace sf::web
