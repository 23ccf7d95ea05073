// The calls between the browser host and its page (web/starfold-page.js, which sets
// Module.sfPage before the program starts). Each is a small JavaScript function; the page's
// side must not call back into the program.
//
// Thread rules: the page's main thread only.
#pragma once

#include <cstdint>

namespace sf::web {

// The show's clock in ms: the page's clock (performance.now), less the time the page held the
// show (paused by the person, or hidden): it stands still meanwhile.
double PageNowMs();
// Hands control to the page until the show's clock reaches `until_ms`, at the first display
// frame that finds it there (asynchronous: the program sleeps through ASYNCIFY meanwhile). A
// time already passed still waits for the next display frame, so the page draws and takes
// keys. `key_wakes`: a key the person types (or a seek asked) ends the wait at once.
void PageWait(double until_ms, bool key_wakes = false);
// A new picture is there: the page takes it as RGBA bytes (sf_picture, web_host.h) when it
// draws, so a picture no display frame shows is never converted.
void PagePresent();
// The page draws the picture it has not drawn yet, now (the run is over).
void PageDrawNow();
// The display changed mode: text (true) hides the picture and shows the text screen.
void PageTextMode(bool text);
// Console text, UTF-8.
void PageConsole(const char* text, int length);
// One event of the run trace (the page keeps the music events for its readers).
void PageTrace(uint32_t refresh_index, double time_us, const char* event, int length);
// Virtual time: the hash of one refresh, as two 32-bit halves.
void PageHash(uint32_t index, uint32_t high, uint32_t low);
// The next key the person typed, as a set-1 scan code (bit 7: release), or -1 when none waits.
int PageNextKey();

// A seek the person asked for since the last call: `kind` 0 none, 1 a player key (`value` its
// HostKey), 2 a moment of the show (`value` ms after its first stage began), 3 the start of a
// stage (`value` its place in the run's stage order, from 0).
struct PageSeek {
  int kind = 0;
  double value = 0;
};
PageSeek PageTakeSeek();
// The stages a run goes through after the setup screen, comma-separated, for the chapters, and
// about when (ms after the first) the last of them begins, 0 when not known.
void PageStages(const char* names, int length, double last_begins_ms);
// Machine time is `machine_ms` at the show's clock now (the run's start, a seek's landing).
void PageMachineAt(double machine_ms);
// A seek's replay starts (asynchronous: the page has libopenmpt up for the song's timeline,
// which answers the replay's position asks); from then until PageReplayEnd the music calls are
// the replay's, nothing heard.
void PageReplayBegin();
// Where the replay starts: at machine time `from_ms`, a stage begin after `begun` of the
// pass's stages (the setup screen not counted) had begun, the first of them at
// `show_begin_ms` (-1: none yet); the program gives that stage's begin event again. A replay
// from the program's start: 0, 0, -1.
void PageReplayFrom(double from_ms, int begun, double show_begin_ms);
// An event the replay went through, as the trace spells it (the page notes the stage begins).
void PageReplayEvent(double time_us, const char* event, int length);
// The replay is at its target, machine time `machine_ms`: the sound goes on from the song's
// position there.
void PageReplayEnd(double machine_ms);
// Whether the person holds the show (paused): a seek then lands on the next refresh.
bool PageHeld();
// The first refresh after a seek: its index and hash, as two 32-bit halves.
void PageLanded(uint32_t index, uint32_t high, uint32_t low);

// The program ended with this exit code.
void PageExit(int code);

// The page's music player (libopenmpt in an AudioWorklet, or none heard where the page gets
// no sound) and the song's position timeline. `ns`: the machine's time of the call, in ns (whole
// nanoseconds, exact in a double).
// Opens the output at `rate` Hz with `channels` channels; false when the page has no output
// at all (where the browser gives no sound the page opens one that plays nothing).
bool PageAudioOpen(int rate, int channels, int bits);
void PageAudioClose();
// Hands the module over; false when the page has no player.
bool PageMusicLoad(const uint8_t* data, int length, int interpolation);
void PageMusicPlay(int order, double ns);
void PageMusicJump(int order, double ns);
void PageMusicStop(double ns);
void PageMusicUnload();
// The position at machine time `ns`, order * 256 + row.
int PageMusicHeard(double ns);
// A checkpoint taken back: the music plays from the start of `order` since machine time
// `since_ns`, stopped at `until_ns` (-1: it plays on).
void PageMusicResume(int order, double since_ns, double until_ns);

}  // namespace sf::web
