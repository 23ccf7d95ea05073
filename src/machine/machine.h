// The emulated PC the show runs on: video memory and the DAC, the 70.086 Hz display refresh
// with its retrace, the programmable tick timer, the keyboard with its interrupt-9 handler and
// BIOS buffer, mode switches, the console, and the clock.
//
// One model serves both backends. Time is kept in nanoseconds since the machine started; the
// Host decides what time is (virtual in headless runs, the wall clock in real time) and receives
// each displayed picture. Everything that happens asynchronously on the real machine (refreshes,
// timer ticks, key interrupts) is delivered here, in time order, inside the machine calls the
// show makes: retrace waits, presentations, polls and delays. So the show's handlers need no
// atomics and a run is deterministic in virtual time.
//
// Thread rules: a Machine and everything it calls back (handlers, Host) live on the show's
// thread; only the Host may talk to other threads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/show_event.h"

namespace sf::machine {

class AudioSink;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kPageSize = kScreenWidth * kScreenHeight;  // 64000 bytes
constexpr int kDacSize = 768;                            // 256 entries of 6-bit R, G, B

// The mode-13h refresh: 25.175 MHz dot clock, 800 x 449 dots per frame, 70.086 Hz.
constexpr int64_t kRefreshNumerator = 800LL * 449 * 1000000000LL;  // ns per refresh, times ...
constexpr int64_t kRefreshDenominator = 25175000;                  // ... this
// How long the retrace bit stays set after a refresh begins (two scan lines).
constexpr int64_t kRetraceLengthNs = 63600;
// The PIT input clock.
constexpr uint32_t kPitFrequency = 1193181;
// The yield a repeated poll costs.
constexpr int64_t kPollYieldNs = 1000000;

enum class VideoMode { Text, Mode13h };

using InterruptHandler = void (*)();

// What the display shows at one refresh.
struct Refresh {
  uint32_t index;       // refresh number since the machine started, from 0
  int64_t time_ns;      // machine time of the refresh
  const uint8_t* dac;   // 768 bytes, 6-bit components; all 0 while the display is off
  const uint8_t* vram;  // 64000 bytes
  VideoMode mode;       // in text mode there is no picture
};

// A key as the keyboard controller reports it: a set-1 scan code, bit 7 set on release.
struct KeyEvent {
  int64_t time_ns;
  uint8_t scancode;
};

// How long a key typed for a person (a scripted key, a typed setup choice) is held down before
// its release.
constexpr int64_t kTypedKeyHoldNs = 50'000'000;

// The host side of the machine: time, the picture, input, console text and the show's events.
class Host {
 public:
  virtual ~Host() = default;
  // Current machine time in ns. Never goes backwards.
  virtual int64_t now() = 0;
  // Returns when machine time has reached t (headless: sets it; real time: sleeps).
  virtual void sleepUntil(int64_t t) = 0;
  // The picture at a refresh. Called for every refresh, in order.
  virtual void refresh(const Refresh& r) = 0;
  // Key events that happened up to time t, oldest first, appended to out.
  virtual void pollKeys(int64_t t, std::vector<KeyEvent>& out) = 0;
  // The earliest pending key event time after which pollKeys would return something, or -1 if
  // the host cannot tell in advance (real time).
  virtual int64_t nextKeyTime() { return -1; }
  // A program waiting for a key: the polls' yields of kPollYieldNs from `from` on, up to `due`
  // (the next refresh, tick or known key), in one sleep. A key typed in it ends the sleep at the
  // first of those yields' starts at or after it (or at `due`, when that comes first). Returns
  // the machine time reached, or -1 when the host cannot wake for a key (all its keys are known
  // in advance): the machine then polls as before.
  virtual int64_t awaitKey(int64_t from, int64_t due) {
    (void)from, (void)due;
    return -1;
  }
  // The display mode changed.
  virtual void modeChanged(VideoMode) {}
  // Text written to the console (only ever in text mode).
  virtual void console(std::string_view text) = 0;
  // An event of the show (show_event.h), stamped with the refresh shown last and the machine
  // time. A host that writes a trace spells it with TraceLine.
  virtual void event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
    (void)refresh_index, (void)time_ns, (void)e;
  }
  // Where the sound kit's samples go (owned by the host), or nullptr: rendered and discarded.
  virtual AudioSink* audio() { return nullptr; }
};

// The sound kit's own interrupt: renders audio up to the machine time it is given.
using SoundHandler = std::function<void(int64_t now_ns)>;

// The machine's whole state but its host and the sound kit's interrupt: video memory, the DAC,
// the display, the refresh count, the retrace bookkeeping, the timer, the keyboard with its
// buffers and the keys delivered but not yet taken. A copy taken between machine calls and put
// back on a machine (of a host at the same time) goes on exactly as the machine it came from.
class MachineState {
 private:
  friend class Machine;

  std::array<uint8_t, kPageSize> vram_{};
  std::array<uint8_t, kDacSize> dac_{};
  VideoMode mode_ = VideoMode::Text;
  bool display_on_ = true;

  uint32_t next_refresh_ = 0;  // index of the next refresh to show

  // Retrace bookkeeping: the refresh the last wait returned in, and whether the program has
  // written the DAC or video memory since.
  int64_t last_wait_refresh_ = -1;
  bool last_wait_was_immediate_ = false;
  bool dac_written_since_wait_ = false;
  bool video_written_since_wait_ = false;  // video memory handed out or written since the wait
  bool drawn_since_poll_ = false;          // DAC or page writes since the last poll
  bool presented_since_wait_ = false;
  bool last_call_was_poll_ = false;

  InterruptHandler timer_handler_ = nullptr;
  uint32_t timer_divisor_ = 65536;
  int64_t timer_start_ns_ = 0;
  uint64_t ticks_delivered_ = 0;

  InterruptHandler key_handler_ = nullptr;
  uint8_t port60_ = 0;
  std::deque<uint16_t> bios_buffer_;  // at most 16 (character, scan code) words
  bool shift_ = false;
  std::vector<KeyEvent> key_scratch_;
  std::deque<KeyEvent> pending_keys_;
};

class Machine : private MachineState {
 public:
  explicit Machine(Host& host);

  Host& host() { return host_; }

  // --- Video memory and the DAC -------------------------------------------------------------
  // Video memory for the program to write. Taking it counts as writing it (the retrace rule
  // below), so every path into video memory, the raw pointer included, is seen; the display
  // layer's `Screen` hands it out afresh at every use.
  uint8_t* vram() {
    noteVideoWrite();
    return vram_.data();
  }
  // Video memory to look at, without counting as a write (hosts, tests).
  const uint8_t* vramView() const { return vram_.data(); }
  // Whether `page` is video memory.
  bool isVram(const void* page) const { return page == vram_.data(); }
  // DAC entry access; components are masked to 6 bits as the hardware does.
  void setDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
  void setDacBlock(int first, int count, const uint8_t* rgb);
  void getDac(uint8_t* rgb768) const;
  const uint8_t* dac() const { return dac_.data(); }

  // --- Display --------------------------------------------------------------------------------
  // BIOS mode set: mode 13h clears video memory and loads the default palette.
  void setMode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  // BIOS display refresh on/off: while off the screen shows black.
  void setDisplayEnabled(bool on) { display_on_ = on; }
  bool displayEnabled() const { return display_on_; }
  // The BIOS 8 x 16 character font: 256 characters of 16 bytes, bit 7 leftmost.
  const uint8_t* font8x16() const;

  // --- Timing -------------------------------------------------------------------------------
  // Waits for the vertical retrace (see the retrace rule in machine.cpp).
  void waitRetrace();
  // A whole-page copy to video memory is about to be made. `waited` tells whether the caller
  // waited for the retrace just before; a second presentation without a wait in between first
  // waits for the next retrace, so the display never takes more than one frame per refresh.
  void beginPresentation(bool waited);
  // A music-position query or a key test: delivers due events; a poll right after another
  // one with nothing drawn in between yields for about 1 ms.
  void poll();
  // Waits the given number of milliseconds.
  void delay(uint32_t ms);
  int64_t now() { return host_.now(); }
  // Number of the refresh the display shows next.
  uint32_t refreshCount() const { return next_refresh_; }
  static int64_t refreshTime(uint64_t index);

  // --- Tick timer (interrupt 8 and PIT channel 0) ---------------------------------------------
  // Installs `handler` at the rate 1193181 / divisor (divisor 0 stands for 65536). The first
  // tick comes one period later.
  void setTimer(InterruptHandler handler, uint32_t divisor);
  // Back to the BIOS: no handler of the program's runs.
  void clearTimer();
  bool timerInstalled() const { return timer_handler_ != nullptr; }
  uint32_t timerDivisor() const { return timer_divisor_; }

  // --- Keyboard --------------------------------------------------------------------------------
  // The interrupt-9 vector; nullptr is the BIOS handler, which fills the key buffer.
  InterruptHandler keyboardHandler() const { return key_handler_; }
  void setKeyboardHandler(InterruptHandler h) { key_handler_ = h; }
  // Port 60h: the scan code of the key interrupt being handled.
  uint8_t keyboardPort() const { return port60_; }
  // BIOS keyboard services: is a key waiting; read one (character in the low byte, scan code
  // in the high byte; extended keys have character 0).
  bool biosKeyPressed();
  uint16_t biosReadKey();

  // --- Sound ---------------------------------------------------------------------------------
  // The sound kit's interrupt, called with the machine time before each event advanceTo
  // delivers and at its end, so audio rendered in virtual time keeps up with the machine.
  // An empty handler removes it. The handler must not call the machine.
  void setSoundHandler(SoundHandler handler) { sound_handler_ = std::move(handler); }

  // --- Console and events ---------------------------------------------------------------------
  void consoleWrite(std::string_view text) { host_.console(text); }
  // Tells the host, stamped with the refresh shown last and the time now.
  void event(const ShowEvent& e);

  // Delivers every event due up to `t` (refreshes, ticks, keys) in time order, then lets the
  // host bring machine time to `t`.
  void advanceTo(int64_t t);

  // A write into video memory: the next retrace wait waits for a new retrace, and the next
  // poll does not yield. The page operations report through noteWriteTo, so a page pointer
  // taken before a wait and written after it still counts.
  void noteVideoWrite() { video_written_since_wait_ = drawn_since_poll_ = true; }
  void noteWriteTo(const void* page) {
    if (isVram(page)) noteVideoWrite();
  }

  // Lets the next refresh pass and shows it, so that the program's last writes are seen (and
  // recorded) before it ends. Delivers nothing else (no ticks, keys or mode changes), so it
  // may be called from inside an interrupt handler.
  void showLastPicture();

  // --- Checkpoints -------------------------------------------------------------------------------
  // A copy of the state (see MachineState), and that copy put back. The handlers are
  // context-free functions, so the copy holds them as they are.
  MachineState saveState() const { return *this; }
  void restoreState(const MachineState& s) { static_cast<MachineState&>(*this) = s; }

 private:
  void doRefresh();
  void deliverKey(uint8_t scancode);
  void biosKeyboardInterrupt(uint8_t scancode);
  int64_t nextTickTime() const;

  Host& host_;
  SoundHandler sound_handler_;  // the sound kit's interrupt, or empty
};

// The machine the show runs on. Set by the program's entry (or a test) before the show starts.
Machine& machine();
void setMachine(Machine* m);
// The machine set, or nullptr between runs.
Machine* currentMachine();

}  // namespace sf::machine
