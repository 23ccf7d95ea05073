// Key scripts: names to set-1 scan codes, decimal seconds, and the press/release expansion.
#include "hosts/shared/key_script.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "machine/runtime_error.h"

namespace sf::hosts {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

struct NamedKey {
  const char* name;
  // Below 0x80 for each key in the table, which leaves the top bit free to mark a release in
  // ParseKeyScript.
  uint8_t make;
};

// Keys other than letters and digits.
constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x01},  {"enter", 0x1C}, {"space", 0x39}, {"up", 0x48},        {"down", 0x50},
    {"left", 0x4B}, {"right", 0x4D}, {"tab", 0x0F},   {"backspace", 0x0E}, {"f1", 0x3B},
    {"f2", 0x3C},   {"f3", 0x3D},    {"f4", 0x3E},    {"f5", 0x3F},        {"f6", 0x40},
    {"f7", 0x41},   {"f8", 0x42},    {"f9", 0x43},    {"f10", 0x44},
};

// Letters a..z on the US layout.
constexpr uint8_t kLetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Digits 0..9: 1..9 are 0x02..0x0A, 0 follows them.
constexpr uint8_t kDigitCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

constexpr int64_t kNsPerSecond = 1'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Part of the script as a message names it: in single quotes, control bytes escaped.
std::string named(std::string_view text) {
  std::string out(1, '\'');
  out += printable(text);
  out += '\'';
  return out;
}

}  // namespace

// Works on a lowercased copy: "F1" becomes "f1" and gives 0x3B, "C" becomes "c" and takes entry 2
// of the letters, 0x2E. An empty name matches nothing and gives nullopt.
std::optional<uint8_t> KeyScanCode(std::string_view name) {
  std::string lower(name);
  // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() == 1) {
    const char c = lower[0];
    if (c >= 'a' && c <= 'z') return kLetterCodes[c - 'a'];
    if (isDigit(c)) return kDigitCodes[c - '0'];
  }
  for (const NamedKey& k : kNamedKeys)
    if (lower == k.name) return k.make;
  return std::nullopt;
}

const char* KeyNamesHelp() {
  return "esc enter space up down left right tab backspace a-z 0-9 f1-f10";
}

// Integer arithmetic throughout, so no rounding: "12.5" gives 12 seconds plus 500,000,000 ns,
// 12,500,000,000 in all.
std::optional<int64_t> ParseSeconds(std::string_view text) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  // Splits at the first dot; a second one lands in the fraction and fails the digit test.
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && frac.empty())) return std::nullopt;
  if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
      !std::all_of(frac.begin(), frac.end(), isDigit))
    return std::nullopt;

  // One second less than the whole seconds int64 can hold, 9,223,372,035, so that adding a
  // fraction of up to 999,999,999 ns cannot overflow.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / kNsPerSecond - 1;
  int64_t seconds = 0;
  for (char c : whole) {
    seconds = seconds * 10 + (c - '0');
    // Checked after each digit, so the next multiplication by ten starts from a bounded value
    // however long the text is.
    if (seconds > kMaxSeconds) return std::nullopt;
  }
  int64_t ns = 0;
  int64_t scale = kNsPerSecond;
  for (char c : frac) {
    // The first decimal is worth 100,000,000 ns and the ninth 1 ns; the tenth brings scale to 0
    // and ends the loop. In "0.001" the 1 adds 1,000,000 ns.
    scale /= 10;
    if (scale == 0) break;  // below a nanosecond
    ns += (c - '0') * scale;
  }
  return seconds * kNsPerSecond + ns;
}

bool ParseKeyScript(std::string_view spec, std::vector<KeyEvent>& events, std::string& error) {
  // Events collect here and reach the caller's vector only once the whole script has parsed.
  std::vector<KeyEvent> out;
  if (spec.empty()) {
    error = "empty key script";
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = spec.find(',', start);
    // After a trailing comma start equals the script's length, which substr allows; the item is
    // then empty and refused below.
    const std::string_view item = spec.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // The first @ divides the item; another one ends up in the time, which ParseSeconds rejects.
    const size_t at = item.find('@');
    if (item.empty() || at == std::string_view::npos) {
      error = "key item " + named(item) + " is not KEY@SECONDS";
      return false;
    }
    const std::optional<uint8_t> make = KeyScanCode(item.substr(0, at));
    if (!make) {
      error = "unknown key " + named(item.substr(0, at));
      return false;
    }
    const std::optional<int64_t> t = ParseSeconds(item.substr(at + 1));
    // Leaves room for the hold time, so the release time computed below cannot overflow.
    if (!t || *t > std::numeric_limits<int64_t>::max() - kTypedKeyHoldNs) {
      error = "bad time " + named(item.substr(at + 1)) + " in key item " + named(item);
      return false;
    }
    out.push_back({*t, *make});
    // The release is the make code with the top bit set: enter, 0x1C, comes up as 0x9C.
    out.push_back({*t + kTypedKeyHoldNs, static_cast<uint8_t>(*make | 0x80)});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Time order; at one moment releases go first, so a key pressed again the moment it comes
  // up is seen going up and down.
  std::stable_sort(out.begin(), out.end(), [](const KeyEvent& a, const KeyEvent& b) {
    if (a.time_ns != b.time_ns) return a.time_ns < b.time_ns;
    // Compares 0x80 with 0, so a release sorts before a press. Two of the same kind compare equal
    // and the stable sort keeps their script order.
    return (a.scancode & 0x80) > (b.scancode & 0x80);
  });
  events = std::move(out);
  return true;
}

}  // namespace sf::hosts
