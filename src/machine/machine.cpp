// The emulated PC: event delivery in time order, the retrace rule, the tick timer and the
// keyboard. See machine.h for the model.
#include "machine/machine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "machine/bios_font.h"
#include "machine/vga_palette.h"

namespace sf::machine {

namespace {

Machine* current_machine = nullptr;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// US layout, unshifted and shifted characters for set-1 make codes 0..57.
constexpr char kPlain[58] = {0,   27,  '1', '2', '3',  '4', '5', '6',  '7', '8', '9', '0',
                             '-', '=', 8,   9,   'q',  'w', 'e', 'r',  't', 'y', 'u', 'i',
                             'o', 'p', '[', ']', 13,   0,   'a', 's',  'd', 'f', 'g', 'h',
                             'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z', 'x', 'c', 'v',
                             'b', 'n', 'm', ',', '.',  '/', 0,   '*',  0,   ' '};
constexpr char kShifted[58] = {0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')',
                               '_', '+', 8,   9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I',
                               'O', 'P', '{', '}', 13,  0,   'A', 'S', 'D', 'F', 'G', 'H',
                               'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
                               'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr size_t kBiosBufferSize = 16;

}  // namespace

Machine& machine() { return *current_machine; }
void setMachine(Machine* m) { current_machine = m; }
Machine* currentMachine() { return current_machine; }

Machine::Machine(Host& host) : host_(host) {}

int64_t Machine::refreshTime(uint64_t index) {
  return static_cast<int64_t>(static_cast<__int128>(index) * kRefreshNumerator /
                              kRefreshDenominator);
}

// --- DAC -------------------------------------------------------------------------------------

void Machine::setDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* e = &dac_[index * 3];
  e[0] = r & 63;
  e[1] = g & 63;
  e[2] = b & 63;
  dac_written_since_wait_ = drawn_since_poll_ = true;
}

void Machine::setDacBlock(int first, int count, const uint8_t* rgb) {
  for (int i = 0; i < count && first + i < 256; ++i)
    setDac(static_cast<uint8_t>(first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

void Machine::getDac(uint8_t* rgb768) const { std::memcpy(rgb768, dac_.data(), kDacSize); }

// --- Display ---------------------------------------------------------------------------------

void Machine::setMode(VideoMode mode) {
  mode_ = mode;
  if (mode == VideoMode::Mode13h) {
    vram_.fill(0);
    std::memcpy(dac_.data(), defaultVgaPalette().data(), kDacSize);
    video_written_since_wait_ = dac_written_since_wait_ = drawn_since_poll_ = true;
  }
  display_on_ = true;
  host_.modeChanged(mode);
}

const uint8_t* Machine::font8x16() const { return kBiosFont8x16; }

// --- Event delivery --------------------------------------------------------------------------

int64_t Machine::nextTickTime() const {
  if (timer_handler_ == nullptr) return kNever;
  const __int128 n = static_cast<__int128>(ticks_delivered_ + 1);
  return timer_start_ns_ + static_cast<int64_t>(n * timer_divisor_ * 1000000000 / kPitFrequency);
}

void Machine::advanceTo(int64_t t) {
  for (;;) {
    // Keys that have arrived (real time) or are due (scripted) are delivered first.
    key_scratch_.clear();
    host_.pollKeys(host_.now(), key_scratch_);
    for (const KeyEvent& k : key_scratch_) pending_keys_.push_back(k);
    while (!pending_keys_.empty()) {
      const uint8_t sc = pending_keys_.front().scancode;
      pending_keys_.pop_front();
      deliverKey(sc);
    }

    const int64_t t_refresh = refreshTime(next_refresh_);
    const int64_t t_tick = nextTickTime();
    const int64_t t_key_raw = host_.nextKeyTime();
    const int64_t t_key = t_key_raw < 0 ? kNever : t_key_raw;
    const int64_t next = std::min({t_refresh, t_tick, t_key});
    if (next > t) break;
    host_.sleepUntil(next);
    if (sound_handler_) sound_handler_(host_.now());
    if (next == t_refresh) {
      doRefresh();
    } else if (next == t_tick) {
      ++ticks_delivered_;
      timer_handler_();
    }
    // A key event at `next` is picked up at the top of the loop.
  }
  host_.sleepUntil(t);
  if (sound_handler_) sound_handler_(host_.now());
}

void Machine::doRefresh() {
  static const std::array<uint8_t, kDacSize> kBlack{};
  Refresh r;
  r.index = next_refresh_;
  r.time_ns = refreshTime(next_refresh_);
  r.dac = display_on_ ? dac_.data() : kBlack.data();
  r.vram = vram_.data();
  r.mode = mode_;
  ++next_refresh_;
  host_.refresh(r);
}

// --- Retrace, presentation, polls ------------------------------------------------------------

// A wait returns at once when the display is still in the retrace that the previous wait
// returned in and the program has written neither the DAC nor video memory since; otherwise it
// waits for the start of the next retrace. On the real machine rewriting the DAC or a page takes
// longer than the retrace pulse; this reproduces that without timing the work. A write counts
// whether or not it changed a byte: redrawing the same picture takes as long as drawing a new
// one. At most two waits share one retrace, so a loop of bare waits still moves on.
void Machine::waitRetrace() {
  last_call_was_poll_ = false;
  const int64_t t = host_.now();
  advanceTo(t);
  const bool in_same_retrace =
      last_wait_refresh_ >= 0 && last_wait_refresh_ == static_cast<int64_t>(next_refresh_) - 1 &&
      t < refreshTime(static_cast<uint64_t>(last_wait_refresh_)) + kRetraceLengthNs;
  if (in_same_retrace && !last_wait_was_immediate_ && !dac_written_since_wait_ &&
      !video_written_since_wait_) {
    last_wait_was_immediate_ = true;
    presented_since_wait_ = false;
    return;
  }
  advanceTo(refreshTime(next_refresh_));
  last_wait_refresh_ = static_cast<int64_t>(next_refresh_) - 1;
  last_wait_was_immediate_ = false;
  dac_written_since_wait_ = video_written_since_wait_ = false;
  presented_since_wait_ = false;
}

void Machine::beginPresentation(bool waited) {
  last_call_was_poll_ = false;
  advanceTo(host_.now());
  if (!waited && presented_since_wait_) waitRetrace();
  presented_since_wait_ = true;
  video_written_since_wait_ = drawn_since_poll_ = true;
}

void Machine::showLastPicture() {
  const int64_t t = refreshTime(next_refresh_);
  host_.sleepUntil(t);
  if (sound_handler_) sound_handler_(host_.now());
  doRefresh();
}

void Machine::poll() {
  const int64_t t = host_.now();
  if (last_call_was_poll_ && !drawn_since_poll_) {
    advanceTo(t + kPollYieldNs);
  } else {
    advanceTo(t);
  }
  last_call_was_poll_ = true;
  drawn_since_poll_ = false;
}

void Machine::delay(uint32_t ms) {
  last_call_was_poll_ = false;
  advanceTo(host_.now() + static_cast<int64_t>(ms) * 1000000);
}

// --- Timer -----------------------------------------------------------------------------------

void Machine::setTimer(InterruptHandler handler, uint32_t divisor) {
  timer_handler_ = handler;
  timer_divisor_ = divisor == 0 ? 65536 : divisor;
  timer_start_ns_ = host_.now();
  ticks_delivered_ = 0;
}

void Machine::clearTimer() {
  timer_handler_ = nullptr;
  timer_divisor_ = 65536;
}

// --- Keyboard --------------------------------------------------------------------------------

void Machine::deliverKey(uint8_t scancode) {
  port60_ = scancode;
  if (key_handler_ != nullptr) {
    key_handler_();
  } else {
    biosKeyboardInterrupt(scancode);
  }
}

void Machine::biosKeyboardInterrupt(uint8_t scancode) {
  const uint8_t code = scancode & 0x7F;
  const bool release = (scancode & 0x80) != 0;
  if (code == kLeftShift || code == kRightShift) {
    shift_ = !release;
    return;
  }
  if (release) return;
  uint8_t ch = 0;
  if (code < sizeof(kPlain)) ch = static_cast<uint8_t>(shift_ ? kShifted[code] : kPlain[code]);
  if (code == 0x1D || code == 0x38 || code == 0x3A) return;  // Ctrl, Alt, Caps Lock
  if (bios_buffer_.size() < kBiosBufferSize)
    bios_buffer_.push_back(static_cast<uint16_t>(ch | (code << 8)));
}

bool Machine::biosKeyPressed() {
  poll();
  return !bios_buffer_.empty();
}

uint16_t Machine::biosReadKey() {
  for (;;) {
    // The yields of repeated polls with nothing drawn in between change nothing but the time
    // until the next event or key: a host that wakes for typed keys sleeps through them at once,
    // from event to event, and ends where the polls would have (a headless run polls).
    if (last_call_was_poll_ && !drawn_since_poll_) {
      const int64_t from = host_.now();  // where the yields begin, 1 ms apart
      int64_t slept_to = -1;
      while (bios_buffer_.empty()) {
        const int64_t t = host_.now();
        const int64_t key = host_.nextKeyTime();
        const int64_t due = std::max(
            t, std::min({refreshTime(next_refresh_), nextTickTime(), key < 0 ? kNever : key}));
        const int64_t reached = host_.awaitKey(from, due);
        if (reached < 0) break;
        advanceTo(reached);
        slept_to = reached;
      }
      if (slept_to >= 0) {
        // The yield under way ends: a key is seen at the end of the yield it was taken in, as
        // the polls would have seen it.
        const int64_t end =
            from + (slept_to - from + kPollYieldNs - 1) / kPollYieldNs * kPollYieldNs;
        advanceTo(std::max(end, from + kPollYieldNs));
        last_call_was_poll_ = true;
        drawn_since_poll_ = false;
        if (!bios_buffer_.empty()) break;
        continue;
      }
    }
    if (biosKeyPressed()) break;
  }
  const uint16_t k = bios_buffer_.front();
  bios_buffer_.pop_front();
  return k;
}

// --- Events ----------------------------------------------------------------------------------

void Machine::event(const ShowEvent& e) {
  const uint32_t index = next_refresh_ == 0 ? 0 : next_refresh_ - 1;
  host_.event(index, host_.now(), e);
}

}  // namespace sf::machine
