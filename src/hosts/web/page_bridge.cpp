// The page calls of page_bridge.h, as Emscripten inline JavaScript over Module.sfPage.
#include "hosts/web/page_bridge.h"

#include <emscripten.h>

// clang-format off
EM_JS(double, sf_page_now_ms, (), { return Module.sfPage.clock(); });
// Suspends the C++ stack until the page's promise settles, so the browser can run other work
// meanwhile. The build needs Emscripten's Asyncify or JSPI support for it.
EM_ASYNC_JS(void, sf_page_wait, (double until_ms, int key_wakes), {
  await Module.sfPage.wait(until_ms, key_wakes != 0);
});
EM_JS(void, sf_page_present, (), { Module.sfPage.present(); });
EM_JS(void, sf_page_draw_now, (), { Module.sfPage.drawNow(); });
EM_JS(void, sf_page_text_mode, (int text), { Module.sfPage.textMode(text != 0); });
// The length bounds the read, so the text need not end in a zero byte; a zero byte before that
// still cuts it short.
EM_JS(void, sf_page_console, (const char* text, int length), {
  Module.sfPage.console(UTF8ToString(text, length));
});
// Wasm hands 32-bit integers to JavaScript as signed numbers. The shift by zero makes them
// unsigned again: 0xFFFFFFFF would otherwise reach the page as -1.
EM_JS(void, sf_page_trace, (uint32_t index, double time_us, const char* event, int length), {
  Module.sfPage.trace(index >>> 0, time_us, UTF8ToString(event, length));
});
// Two 32-bit parts, each made unsigned on its own; 0x80000000 would otherwise arrive as
// -2147483648.
EM_JS(void, sf_page_hash, (uint32_t index, uint32_t high, uint32_t low), {
  Module.sfPage.hash(index >>> 0, high >>> 0, low >>> 0);
});
EM_JS(void, sf_page_exit, (int code), { Module.sfPage.exit(code); });
EM_JS(int, sf_page_next_key, (), { return Module.sfPage.nextKey(); });
// Turns whatever truthy or falsy value the page returns into a plain 1 or 0 for C++.
EM_JS(int, sf_page_audio_open, (int rate, int channels, int bits), {
  return Module.sfPage.audioOpen(rate, channels, bits) ? 1 : 0;
});
EM_JS(void, sf_page_audio_close, (), { Module.sfPage.audioClose(); });
// slice copies the bytes out of the wasm heap, so the page's copy stays valid after the caller
// frees its buffer or the heap grows. A subarray would only be a view of that memory.
EM_JS(int, sf_page_music_load, (const uint8_t* data, int length, int interpolation), {
  return Module.sfPage.musicLoad(HEAPU8.slice(data, data + length), interpolation) ? 1 : 0;
});
// Nanoseconds travel as a double, which is exact for whole numbers up to 2^53, about 104 days.
EM_JS(void, sf_page_music_play, (int order, double ns), { Module.sfPage.musicPlay(order, ns); });
EM_JS(void, sf_page_music_jump, (int order, double ns), { Module.sfPage.musicJump(order, ns); });
EM_JS(void, sf_page_music_stop, (double ns), { Module.sfPage.musicStop(ns); });
EM_JS(void, sf_page_music_unload, (), { Module.sfPage.musicUnload(); });
EM_JS(int, sf_page_music_heard, (double ns), { return Module.sfPage.musicHeard(ns); });
EM_JS(void, sf_page_music_resume, (int order, double since_ns, double until_ns), {
  Module.sfPage.musicResume(order, since_ns, until_ns);
});
// The kind is the return value and the number goes out through the pointer. A pointer is a byte
// address while HEAPF64 counts 8-byte elements, hence the shift: address 16 is element 2. With no
// seek pending it returns 0 and writes nothing.
EM_JS(int, sf_page_take_seek, (double* value), {
  const s = Module.sfPage.takeSeek();
  if (!s) return 0;
  HEAPF64[value >> 3] = s.value;
  return s.kind;
});
EM_JS(void, sf_page_stages, (const char* names, int length, double last_ms), {
  Module.sfPage.stages(UTF8ToString(names, length), last_ms);
});
EM_JS(void, sf_page_machine_at, (double ms), { Module.sfPage.machineAt(ms); });
// Suspends the C++ stack just as sf_page_wait does, until the page's promise settles.
EM_ASYNC_JS(void, sf_page_replay_begin, (), { await Module.sfPage.replayBegin(); });
// begun reaches the page as the number given, not turned into a boolean as key_wakes is.
EM_JS(void, sf_page_replay_from, (double from_ms, int begun, double show_begin_ms), {
  Module.sfPage.replayFrom(from_ms, begun, show_begin_ms);
});
EM_JS(void, sf_page_replay_event, (double time_us, const char* event, int length), {
  Module.sfPage.replayEvent(time_us, UTF8ToString(event, length));
});
EM_JS(void, sf_page_replay_end, (double ms), { Module.sfPage.replayEnd(ms); });
EM_JS(int, sf_page_held, (), { return Module.sfPage.held() ? 1 : 0; });
EM_JS(void, sf_page_landed, (uint32_t index, uint32_t high, uint32_t low), {
  Module.sfPage.landed(index >>> 0, high >>> 0, low >>> 0);
});
// clang-format on

namespace sf::web {

double PageNowMs() { return sf_page_now_ms(); }
// Returns only once the page's wait is over. Page code can run in between, so state shared with
// the page may have changed by then.
void PageWait(double until_ms, bool key_wakes) { sf_page_wait(until_ms, key_wakes ? 1 : 0); }
void PagePresent() { sf_page_present(); }
void PageDrawNow() { sf_page_draw_now(); }
void PageTextMode(bool text) { sf_page_text_mode(text ? 1 : 0); }
void PageConsole(const char* text, int length) { sf_page_console(text, length); }
void PageTrace(uint32_t refresh_index, double time_us, const char* event, int length) {
  sf_page_trace(refresh_index, time_us, event, length);
}
void PageHash(uint32_t index, uint32_t high, uint32_t low) { sf_page_hash(index, high, low); }
void PageExit(int code) { sf_page_exit(code); }
int PageNextKey() { return sf_page_next_key(); }
bool PageAudioOpen(int rate, int channels, int bits) {
  return sf_page_audio_open(rate, channels, bits) != 0;
}
void PageAudioClose() { sf_page_audio_close(); }
// The page has its own copy of data when this returns; the caller may release the buffer whether
// or not the load succeeded.
bool PageMusicLoad(const uint8_t* data, int length, int interpolation) {
  return sf_page_music_load(data, length, interpolation) != 0;
}
void PageMusicPlay(int order, double ns) { sf_page_music_play(order, ns); }
void PageMusicJump(int order, double ns) { sf_page_music_jump(order, ns); }
void PageMusicStop(double ns) { sf_page_music_stop(ns); }
void PageMusicUnload() { sf_page_music_unload(); }
int PageMusicHeard(double ns) { return sf_page_music_heard(ns); }
void PageMusicResume(int order, double since_ns, double until_ns) {
  sf_page_music_resume(order, since_ns, until_ns);
}
// The address of a local is fine here: the call writes through it before returning and does not
// suspend. When nothing is pending kind becomes 0 and value stays as PageSeek initialised it.
PageSeek PageTakeSeek() {
  PageSeek s;
  s.kind = sf_page_take_seek(&s.value);
  return s;
}
void PageStages(const char* names, int length, double last_begins_ms) {
  sf_page_stages(names, length, last_begins_ms);
}
void PageMachineAt(double machine_ms) { sf_page_machine_at(machine_ms); }
// Like PageWait this suspends the caller, so code after it runs only when the page has finished
// its replayBegin.
void PageReplayBegin() { sf_page_replay_begin(); }
void PageReplayFrom(double from_ms, int begun, double show_begin_ms) {
  sf_page_replay_from(from_ms, begun, show_begin_ms);
}
void PageReplayEvent(double time_us, const char* event, int length) {
  sf_page_replay_event(time_us, event, length);
}
void PageReplayEnd(double machine_ms) { sf_page_replay_end(machine_ms); }
bool PageHeld() { return sf_page_held() != 0; }
void PageLanded(uint32_t index, uint32_t high, uint32_t low) { sf_page_landed(index, high, low); }

}  // namespace sf::web
