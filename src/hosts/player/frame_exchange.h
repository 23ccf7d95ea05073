// The hand-over between the show thread and the window's (main) thread of a window run: the
// latest picture, the wanted window visibility, the keys typed, the seeks asked for, a request
// to quit and the end of the program.
//
// Thread rules: shared. The show thread writes pictures, visibility and what the overlay shows
// (through the RealTimeHost), the main thread writes keys, seek requests and the quit request
// and reads the rest; every member is guarded by `mutex`.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosts/player/host_keys.h"
#include "machine/machine.h"

namespace sf::player {

// A seek to a moment of the pass under way, asked for by the seek bar or a chapter key: the start
// of its `stage`-th stage after the setup screen (from 1), or, when `stage` is 0, machine time
// `time_ns`.
struct SeekTo {
  int stage = 0;
  int64_t time_ns = 0;
};

struct FrameExchange {
  std::mutex mutex;
  std::array<uint8_t, machine::kPageSize> vram{};  // the latest picture: video memory ...
  std::array<uint8_t, machine::kDacSize> dac{};    // ... and the DAC it is shown through
  bool picture_valid = false;     // the slot holds a picture of the current mode 13h
  uint64_t picture_serial = 0;    // bumped for every new picture
  uint32_t picture_index = 0;     // the refresh it was shown at
  int64_t picture_time_ns = 0;    // and its machine time
  bool want_visible = false;      // the machine is in mode 13h
  bool pictures_seen = true;      // the window is seen: a new picture wakes the main thread
  std::vector<uint8_t> keys;      // scan codes typed, oldest first
  std::optional<HostKey> seek;    // a seek asked for and not yet begun
  std::optional<SeekTo> seek_to;  // ... or one to a moment of the pass, not yet begun
  bool replaying = false;         // a seek's replay is under way
  std::string stage;              // the stage running, empty before the first
  int64_t stage_begin_ns = 0;     // the machine time it began at
  bool program_done = false;      // the program function has returned
  uint64_t refreshes = 0;         // refreshes delivered
  bool on_setup_screen = false;   // the show's setup screen is up (the show not begun)
  bool quit = false;              // end the program at once (closed on the setup screen)
};

}  // namespace sf::player
