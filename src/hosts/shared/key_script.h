// Scripted key presses for any run: "KEY@SECONDS" items separated by commas, for example
// "enter@1,esc@12.5". Each press becomes the key's set-1 make code at that virtual time and
// its release (make | 0x80) machine::kTypedKeyHoldNs later. Also the decimal-seconds reader
// --until and --loop use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace sf::hosts {

using namespace sf::machine;  // a host is written against the machine's types

// The make code of a key name (esc, enter, space, up, down, left, right, tab, backspace,
// a..z, 0..9, f1..f10; letters in either case), or nullopt for an unknown name.
std::optional<uint8_t> KeyScanCode(std::string_view name);

// The key names KeyScanCode accepts, as the help text lists them.
const char* KeyNamesHelp();

// A non-negative decimal number of seconds ("12", "12.5", "0.001") in nanoseconds; digits
// past the ninth decimal are dropped. nullopt for anything else (signs, exponents, ".5",
// "1.", empty) or a time beyond what int64 nanoseconds hold.
std::optional<int64_t> ParseSeconds(std::string_view text);

// Parses a key script into press and release events in time order (at the same time releases
// first, otherwise in the order of the script). Returns false with `error` set, naming the
// faulty item, when the script is empty, an item is empty or malformed, a key is unknown or a
// time is invalid; `events` is then left as it was.
bool ParseKeyScript(std::string_view spec, std::vector<KeyEvent>& events, std::string& error);

}  // namespace sf::hosts
