// The show's music: sample synthesis (drums from shaped noise and swept sines, the tonal
// instruments additively from harmonics on exact loop periods) and the composition, built
// pattern by pattern from a table of sections.
#include "song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

#include "asset_error.h"
#include "prng.h"
#include "registry.h"

namespace sf::assets {

namespace {

using namespace starfold_song;
using gdm::Event;
using gdm::Key;
using gdm::kNoKey;
using gdm::Pattern;
using gdm::Sample;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kC4 = 261.6255653;  // Hz

// ---------------------------------------------------------------------------------------
// Sample synthesis

// White noise in -1..1 from the generator's own xorshift.
class Noise {
 public:
  explicit Noise(uint32_t seed) : rng_(seed) {}
  double next() { return static_cast<double>(rng_.next() >> 8) / 8388608.0 - 1.0; }

 private:
  Prng rng_;
};

// One-pole low-pass; the high-pass is the input less it.
class OnePole {
 public:
  OnePole(double cutoff_hz, double rate) : a_(1.0 - std::exp(-kTwoPi * cutoff_hz / rate)) {}
  double low(double x) { return y_ += a_ * (x - y_); }
  double high(double x) { return x - low(x); }

 private:
  double a_;
  double y_ = 0.0;
};

// Peak-normalised to the 8-bit range, with a short fade-out so a one-shot ends at rest.
std::vector<int8_t> ToPcm8(std::vector<double> x, double peak_level, std::size_t fade) {
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::abs(v));
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < fade && i < n; ++i) x[n - 1 - i] *= static_cast<double>(i) / fade;
  std::vector<int8_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] =
        static_cast<int8_t>(std::lround(std::clamp(x[i] / peak * peak_level, -1.0, 1.0) * 127.0));
  return out;
}

Sample OneShot(const char* name, const char* file, std::vector<int8_t> pcm, uint16_t rate) {
  Sample s;
  s.name = name;
  s.file_name = file;
  s.pcm8 = std::move(pcm);
  s.c4_rate = rate;
  s.volume = 64;
  return s;
}

Sample Looped(const char* name, const char* file, std::vector<int8_t> pcm, uint32_t loop_start,
              uint16_t rate) {
  Sample s = OneShot(name, file, std::move(pcm), rate);
  s.loop = true;
  s.loop_start = loop_start;
  s.loop_end = static_cast<uint32_t>(s.pcm8.size());
  return s;
}

// Kick: a sine swept down from about 180 Hz to 50 Hz, a noise click, soft saturation.
Sample MakeKick() {
  constexpr double kRate = 22050;
  const std::size_t n = static_cast<std::size_t>(0.40 * kRate);
  Noise noise(0x4B1C4u);
  OnePole click_lp(3000, kRate);
  std::vector<double> x(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / kRate;
    phase += kTwoPi * (50.0 + 130.0 * std::exp(-t / 0.03)) / kRate;
    const double body = std::sin(phase) * std::exp(-t / 0.2) * std::min(1.0, t / 0.001);
    const double click = click_lp.low(noise.next()) * std::exp(-t / 0.004) * 0.6;
    x[i] = std::tanh(1.8 * (body + click));
  }
  return OneShot("kick", "KICK.SMP", ToPcm8(x, 0.99, 400), static_cast<uint16_t>(kRate));
}

// Snare: two damped tones for the shell, band-limited noise for the wires.
Sample MakeSnare() {
  constexpr double kRate = 22050;
  const std::size_t n = static_cast<std::size_t>(0.28 * kRate);
  Noise noise(0x5A4Eu);
  OnePole hp(900, kRate), lp(7000, kRate);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double shell = 0.55 * std::sin(kTwoPi * 185 * t) * std::exp(-t / 0.05) +
                         0.3 * std::sin(kTwoPi * 330 * t) * std::exp(-t / 0.03);
    const double wires = lp.low(hp.high(noise.next())) * std::exp(-t / 0.085) * 1.3;
    x[i] = (shell + wires) * std::min(1.0, t / 0.0005);
  }
  return OneShot("snare", "SNARE.SMP", ToPcm8(x, 0.99, 300), static_cast<uint16_t>(kRate));
}

// Metallic noise for hats and crash: high-passed noise and six detuned square waves.
std::vector<double> Metal(double rate, std::size_t n, double decay, double cutoff, uint32_t seed) {
  static constexpr double kPartials[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Noise noise(seed);
  OnePole hp1(cutoff, rate), hp2(cutoff, rate);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / rate;
    double squares = 0;
    for (double f : kPartials) squares += std::sin(kTwoPi * f * 3.1 * t) > 0 ? 1.0 : -1.0;
    const double raw = 0.7 * noise.next() + 0.08 * squares;
    x[i] = hp2.high(hp1.high(raw)) * std::exp(-t / decay) * std::min(1.0, t / 0.0008);
  }
  return x;
}

Sample MakeClosedHat() {
  return OneShot("closed hat", "HATC.SMP",
                 ToPcm8(Metal(44100, 3970, 0.022, 6500, 0x4A7Cu), 0.99, 300), 44100);
}
Sample MakeOpenHat() {
  return OneShot("open hat", "HATO.SMP",
                 ToPcm8(Metal(32000, 14400, 0.14, 6000, 0x4A70u), 0.99, 1200), 32000);
}
Sample MakeCrash() {
  return OneShot("crash", "CRASH.SMP", ToPcm8(Metal(24000, 36000, 0.45, 3500, 0xC4A5u), 0.99, 4000),
                 24000);
}

// Bass: a saw of 128 samples a period (C4 rate 33488 Hz), a low-pass envelope closing from
// bright to round over the first 0.4 s of sample time, then four periods looped unchanged.
Sample MakeBass() {
  constexpr int kPeriod = 128, kAttackPeriods = 104, kLoopPeriods = 4, kHarmonics = 40;
  const double rate = kC4 * kPeriod;
  const std::size_t attack = kPeriod * kAttackPeriods;
  const std::size_t n = attack + kPeriod * kLoopPeriods;
  std::array<double, kPeriod> sine;
  for (int i = 0; i < kPeriod; ++i) sine[i] = std::sin(kTwoPi * i / kPeriod);
  const double t_end = attack / rate, tau = 0.07;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = std::min(i / rate, t_end);
    // 1 at the start, exactly 0 from the loop on.
    const double e = (std::exp(-t / tau) - std::exp(-t_end / tau)) / (1.0 - std::exp(-t_end / tau));
    const double cutoff = 2.5 + 12.0 * e;
    double v = 0;
    for (int h = 1; h <= kHarmonics; ++h) {
      const double a = (h == 1 ? 1.3 : 1.0) / h / (1.0 + std::pow(h / cutoff, 3.0));
      v += a * sine[(h * i) % kPeriod];
    }
    x[i] = v * (0.75 + 0.25 * e);
  }
  return Looped("bass", "BASS.SMP", ToPcm8(x, 0.97, 0), static_cast<uint32_t>(attack),
                static_cast<uint16_t>(std::lround(rate)));
}

// A looped additive sound: partials on whole bins of a loop of `loop` samples, so the loop
// joins seamlessly; an attack of `attack` samples runs into it.
struct Partial {
  int64_t bin;  // cycles per loop
  double amp;
  int64_t phase;  // in 1/loop of a cycle
  double boost;   // extra gain at the very start, gone by the end of the attack
};

std::vector<double> Additive(const std::vector<Partial>& partials, std::size_t loop,
                             std::size_t attack, std::size_t rise) {
  std::vector<double> sine(loop);
  for (std::size_t i = 0; i < loop; ++i) sine[i] = std::sin(kTwoPi * i / loop);
  std::vector<double> x(attack + loop, 0.0);
  const int64_t l = static_cast<int64_t>(loop);
  for (const Partial& p : partials)
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double head = i < attack ? 1.0 - static_cast<double>(i) / attack : 0.0;
      x[i] +=
          p.amp * (1.0 + p.boost * head) * sine[(p.bin * static_cast<int64_t>(i) + p.phase) % l];
    }
  // A smooth rise (raised cosine) over the first `rise` samples.
  for (std::size_t i = 0; i < rise && i < x.size(); ++i)
    x[i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * i / rise);
  return x;
}

// Chord pad: root an octave down, root, third, fifth and octave, each two saws detuned by
// a bin either way (about 1 Hz of beating), soft harmonics, random phases. C-4 is the root.
Sample MakePad(bool minor) {
  constexpr std::size_t kLoop = 32768;
  constexpr uint16_t kRate = 16744;  // C-4 at 512 bins of the loop
  const std::size_t attack = 5800;
  static constexpr std::array<int, 5> kMinor = {-12, 0, 3, 7, 12}, kMajor = {-12, 0, 4, 7, 12};
  static constexpr std::array<double, 5> kWeight = {0.6, 1.0, 0.8, 0.8, 0.45};
  Prng rng(minor ? 0x9AD3u : 0x9AD4u);
  std::vector<Partial> partials;
  for (std::size_t t = 0; t < 5; ++t) {
    const int semis = (minor ? kMinor : kMajor)[t];
    const int64_t bin = std::lround(512.0 * std::pow(2.0, semis / 12.0));
    for (int64_t detune : {-1, 1})
      for (int h = 1; h <= 6; ++h)
        partials.push_back({(bin + detune) * h, kWeight[t] / h / (1.0 + h * h / 9.0),
                            static_cast<int64_t>(rng.below(kLoop)), 0.0});
  }
  std::vector<double> x = Additive(partials, kLoop, attack, attack);
  return Looped(minor ? "pad minor" : "pad major", minor ? "PADMIN.SMP" : "PADMAJ.SMP",
                ToPcm8(x, 0.97, 0), static_cast<uint32_t>(attack), kRate);
}

// Lead: two quarter-width pulses a bin apart (a slow chorus), brighter at the attack.
Sample MakeLead() {
  constexpr std::size_t kLoop = 16384;
  constexpr uint16_t kRate = 16744;  // C-4 at 256 bins of the loop
  std::vector<Partial> partials;
  for (auto [bin, gain, phase] : {std::tuple{256, 1.0, 0}, std::tuple{257, 0.7, 5000}})
    for (int h = 1; h <= 12; ++h) {
      const double shape =
          std::abs(std::sin(std::numbers::pi * h * 0.25)) / h / (1.0 + h * h / 64.0);
      if (shape < 1e-6) continue;
      partials.push_back({static_cast<int64_t>(bin) * h, gain * shape,
                          static_cast<int64_t>(phase) * h, h >= 3 ? 1.0 : 0.0});
    }
  std::vector<double> x = Additive(partials, kLoop, 2048, 60);
  return Looped("lead", "LEAD.SMP", ToPcm8(x, 0.97, 0), 2048, kRate);
}

// Arpeggio pluck: a saw whose upper harmonics die first, one-shot.
Sample MakeArp() {
  constexpr int kPeriod = 64;
  const double rate = kC4 * kPeriod;
  const std::size_t n = static_cast<std::size_t>(0.6 * rate);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / rate;
    double v = 0;
    for (int h = 1; h <= 16; ++h)
      v += std::sin(kTwoPi * h * static_cast<double>(i % kPeriod) / kPeriod) / h *
           std::exp(-t * (2.0 + 2.2 * h));
    x[i] = v * std::exp(-t / 0.3) * std::min(1.0, t / 0.0015);
  }
  return OneShot("arpeggio", "ARP.SMP", ToPcm8(x, 0.97, 500),
                 static_cast<uint16_t>(std::lround(rate)));
}

std::vector<Sample> MakeSamples() {
  return {MakeKick(), MakeSnare(),   MakeClosedHat(), MakeOpenHat(), MakeCrash(),
          MakeBass(), MakePad(true), MakePad(false),  MakeLead(),    MakeArp()};
}

// ---------------------------------------------------------------------------------------
// Composition

enum class Chord : uint8_t { kAm, kF, kC, kG, kDm, kE };
using Progression = std::array<Chord, 4>;  // one chord a bar

constexpr Progression kPA = {Chord::kAm, Chord::kF, Chord::kC, Chord::kG};  // i VI III VII
constexpr Progression kPB = {Chord::kDm, Chord::kG, Chord::kC, Chord::kE};  // iv VII III V
constexpr Progression kPC = {Chord::kF, Chord::kC, Chord::kG, Chord::kAm};  // VI III VII i

struct ChordShape {
  int pc;  // pitch class of the root, C = 0
  bool minor;
};
constexpr ChordShape Shape(Chord c) {
  switch (c) {
    case Chord::kAm:
      return {9, true};
    case Chord::kF:
      return {5, false};
    case Chord::kC:
      return {0, false};
    case Chord::kG:
      return {7, false};
    case Chord::kDm:
      return {2, true};
    case Chord::kE:
      return {4, false};
  }
  return {9, true};
}
// Registers: bass E2..D#3, pad root F3..E4, arpeggio root C4..B4.
int BassKey(Chord c) {
  const int pc = Shape(c).pc;
  return pc >= 4 ? Key(2, pc) : Key(3, pc);
}
int PadKey(Chord c) {
  const int pc = Shape(c).pc;
  return pc >= 5 ? Key(3, pc) : Key(4, pc);
}
// Arpeggio tones: root, third, fifth, and the same an octave up.
int ArpTone(Chord c, int index) {
  const ChordShape s = Shape(c);
  const int steps[3] = {0, s.minor ? 3 : 4, 7};
  return Key(4, s.pc) + steps[index % 3] + 12 * (index / 3);
}

enum class Drums { kNone, kHats, kEnd, kHalf, kFour, kBreak, kBuild };
enum class Fill { kNone, kSnare, kToms, kBig, kRise };
enum class Bass { kHold, kEighths, kOffbeat, kGroove, kPulse };
enum class Arp { kEighths, kSixteenths };
enum class Second { kNone, kEcho, kHarmony };

// Channel volumes of a section, 1..64.
struct Levels {
  int kick, snare, hats, bass, pad, arp, lead;
};
constexpr Levels kCalm = {30, 28, 13, 27, 34, 20, 30};
constexpr Levels kTitle = {50, 40, 18, 38, 30, 17, 40};
constexpr Levels kMid = {56, 46, 20, 42, 28, 18, 42};
constexpr Levels kFull = {62, 50, 22, 46, 26, 20, 46};
constexpr Levels kClimax = {64, 56, 25, 48, 30, 22, 50};
constexpr Levels kBreakdown = {40, 40, 12, 32, 36, 19, 34};  // no beat but the rise

// A section: one pattern's worth of music.
struct Section {
  Progression chords;
  Drums drums;
  Fill fill;
  bool crash;
  Bass bass;
  Arp arp;
  const char* melody;  // nullptr: no lead
  Second second;
  Levels lv;
};

// Melodies, four bars separated by |: each note a name and octave (A4 = 440 Hz), or r for
// a rest, then its length in rows.
constexpr const char* kA1 =
    "E5:6 D5:2 C5:4 B4:2 C5:2 | A4:6 G4:2 A4:4 C5:4 | E5:6 D5:2 C5:4 D5:2 E5:2 | D5:8 B4:4 G4:4";
constexpr const char* kA2 =
    "F5:6 E5:2 D5:4 A4:2 D5:2 | D5:6 C5:2 B4:4 G4:4 | E5:6 D5:2 C5:4 E5:4 | B4:6 C5:2 B4:2 A4:2 "
    "G#4:4";
constexpr const char* kB1 =
    "A4:2 C5:2 E5:2 A5:4 G5:2 E5:4 | A4:2 C5:2 F5:2 A5:4 G5:2 F5:4 | G4:2 C5:2 E5:2 G5:4 F5:2 E5:4 "
    "| G4:2 B4:2 D5:2 G5:6 D5:4";
constexpr const char* kB2 =
    "A4:2 D5:2 F5:2 A5:4 G5:2 F5:4 | G4:2 B4:2 D5:2 G5:4 F5:2 D5:4 | G4:2 C5:2 E5:2 G5:4 F5:2 E5:4 "
    "| G#4:2 B4:2 E5:2 G#5:4 E5:2 B4:4";
constexpr const char* kC1 = "A5:12 G5:4 | E5:12 D5:2 C5:2 | D5:8 B4:4 D5:4 | C5:4 A4:12";
constexpr const char* kC2 = "F5:8 C5:4 A4:4 | G5:8 E5:8 | D5:6 E5:2 D5:4 B4:4 | A4:16";
constexpr const char* kRise = "A4:16 | B4:16 | C5:16 | E5:8 G#5:8";
constexpr const char* kO1 = "E5:12 r:4 | C5:12 r:4 | G4:8 C5:4 E5:4 | D5:16";
constexpr const char* kO2 = "F5:12 r:4 | D5:12 r:4 | E5:8 C5:4 G4:4 | B4:8 G#4:8";

// The sections in runs, one section per order; order 0 is the short swell before them. Each
// run begins where the show's cue table puts it: at the order where a stage begins in the
// show, or at a cue a stage waits for. The song is laid out from this, so the music is
// where each stage expects it.
struct Run {
  uint8_t first_order;
  std::vector<Section> sections;
};

const std::vector<Run>& Runs() {
  using music::MusicStartOf;
  static const std::vector<Run> runs = {
      // intro credits: pad, then arpeggio, then hats and a first fill
      {music::kCreditsCue.order,
       {{kPA, Drums::kNone, Fill::kNone, false, Bass::kHold, Arp::kEighths, nullptr, Second::kNone,
         kCalm},
        {kPA, Drums::kHats, Fill::kNone, false, Bass::kHold, Arp::kEighths, nullptr, Second::kNone,
         kCalm},
        {kPB, Drums::kHats, Fill::kSnare, false, Bass::kEighths, Arp::kSixteenths, nullptr,
         Second::kNone, kCalm}}},
      // title: the theme enters over a half-time beat; its end cue lies late in this order
      {MusicStartOf("title"),
       {{kPA, Drums::kHalf, Fill::kToms, true, Bass::kEighths, Arp::kSixteenths, kA1, Second::kNone,
         kTitle}}},
      // tunnel fade-in: build-up
      {MusicStartOf("tunnel"),
       {{kPB, Drums::kBuild, Fill::kNone, true, Bass::kPulse, Arp::kSixteenths, kRise,
         Second::kEcho, kTitle}}},
      // tunnel beats: four on the floor, the theme
      {music::kTunnelBeatsCue.order,
       {{kPA, Drums::kFour, Fill::kNone, true, Bass::kOffbeat, Arp::kSixteenths, kA1, Second::kEcho,
         kFull},
        {kPB, Drums::kFour, Fill::kSnare, false, Bass::kOffbeat, Arp::kSixteenths, kA2,
         Second::kEcho, kFull}}},
      // torus morph: the second theme, then the first again
      {MusicStartOf("torus"),
       {{kPA, Drums::kFour, Fill::kNone, true, Bass::kGroove, Arp::kSixteenths, kB1, Second::kEcho,
         kMid},
        {kPB, Drums::kFour, Fill::kNone, false, Bass::kGroove, Arp::kSixteenths, kB2, Second::kEcho,
         kMid},
        {kPA, Drums::kFour, Fill::kNone, false, Bass::kGroove, Arp::kEighths, kA1, Second::kEcho,
         kMid},
        {kPB, Drums::kFour, Fill::kToms, false, Bass::kGroove, Arp::kEighths, kA2, Second::kEcho,
         kMid}}},
      // voxel landscape: half time, long notes
      {MusicStartOf("voxel"),
       {{kPC, Drums::kHalf, Fill::kNone, true, Bass::kEighths, Arp::kSixteenths, kC1, Second::kEcho,
         kMid},
        {kPC, Drums::kHalf, Fill::kSnare, false, Bass::kEighths, Arp::kSixteenths, kC2,
         Second::kEcho, kMid}}},
      // fire: broken beat
      {MusicStartOf("fire"),
       {{kPA, Drums::kBreak, Fill::kNone, true, Bass::kGroove, Arp::kSixteenths, kB1, Second::kEcho,
         kFull},
        {kPB, Drums::kBreak, Fill::kToms, false, Bass::kGroove, Arp::kSixteenths, kB2,
         Second::kEcho, kFull}}},
      // drop scene: the climax, the themes in thirds
      {MusicStartOf("drop"),
       {{kPA, Drums::kFour, Fill::kNone, true, Bass::kOffbeat, Arp::kSixteenths, kA1,
         Second::kHarmony, kClimax},
        {kPB, Drums::kFour, Fill::kNone, false, Bass::kOffbeat, Arp::kSixteenths, kA2,
         Second::kHarmony, kClimax},
        {kPA, Drums::kFour, Fill::kNone, false, Bass::kGroove, Arp::kSixteenths, kB1,
         Second::kHarmony, kClimax},
        {kPB, Drums::kFour, Fill::kBig, false, Bass::kGroove, Arp::kSixteenths, kB2,
         Second::kHarmony, kClimax}}},
      // plasma alone: breakdown, a snare rise into the greetings
      {MusicStartOf("plasma"),
       {{kPC, Drums::kNone, Fill::kRise, true, Bass::kHold, Arp::kEighths, kC1, Second::kEcho,
         kBreakdown}}},
      // greetings: the tunnel's beat and theme again; the plasma's end cue lies in the second
      {music::kGreetingsCue.order,
       {{kPA, Drums::kFour, Fill::kNone, true, Bass::kOffbeat, Arp::kSixteenths, kA1, Second::kEcho,
         kFull},
        {kPB, Drums::kFour, Fill::kSnare, false, Bass::kOffbeat, Arp::kSixteenths, kA2,
         Second::kEcho, kFull}}},
      // skull scene: broken beat, long notes, calming towards the end
      {MusicStartOf("skull"),
       {{kPC, Drums::kBreak, Fill::kNone, true, Bass::kGroove, Arp::kSixteenths, kC1, Second::kEcho,
         kMid},
        {kPC, Drums::kBreak, Fill::kNone, false, Bass::kGroove, Arp::kSixteenths, kC2,
         Second::kEcho, kMid},
        {kPB, Drums::kHalf, Fill::kToms, false, Bass::kEighths, Arp::kEighths, kA2, Second::kEcho,
         kTitle}}},
      // end scroller: calm, looped
      {MusicStartOf("outtro"),
       {{kPA, Drums::kEnd, Fill::kNone, true, Bass::kHold, Arp::kEighths, kO1, Second::kEcho,
         kCalm},
        {kPB, Drums::kEnd, Fill::kNone, false, Bass::kHold, Arp::kEighths, kO2, Second::kEcho,
         kCalm}}},
  };
  return runs;
}

struct Note {
  int row;
  int key;  // kNoKey: a rest
  int length;
};

// Parses a melody string; every bar must fill its 16 rows.
std::vector<Note> ParseMelody(const std::string& text) {
  static constexpr int kNaturals[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  std::vector<Note> notes;
  int row = 0, bar = 0;
  std::size_t i = 0;
  auto fail = [&](const char* why) {
    throw AssetError(std::string("melody \"") + text + "\": " + why);
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == '|') {
      if (row != 16 * ++bar) fail("a bar that is not 16 rows long");
      ++i;
      continue;
    }
    int key = kNoKey;
    if (c == 'r') {
      ++i;
    } else if (c >= 'A' && c <= 'G') {
      int pc = kNaturals[c - 'A'];
      ++i;
      if (i < text.size() && text[i] == '#') {
        ++pc;
        ++i;
      }
      if (i >= text.size() || text[i] < '0' || text[i] > '7') fail("a note without an octave");
      key = (text[i++] - '0') * 12 + pc;
    } else {
      fail("an unknown character");
    }
    if (i >= text.size() || text[i] != ':') fail("a note without a length");
    std::size_t used = 0;
    const int length = std::stoi(text.substr(i + 1), &used);
    i += 1 + used;
    notes.push_back({row, key, length});
    row += length;
  }
  if (row != 16 * (bar + 1) || row != gdm::kRows) fail("not four bars of 16 rows");
  return notes;
}

// The harmony under a melody note: the next chord tone below a chord tone, two steps down
// the A minor scale below a passing note (over E the scale's G is G#, and F gives way to E).
int HarmonyBelow(int key, Chord chord) {
  const ChordShape shape = Shape(chord);
  const int tones[3] = {shape.pc, (shape.pc + (shape.minor ? 3 : 4)) % 12, (shape.pc + 7) % 12};
  auto is_tone = [&](int k) {
    return std::find(std::begin(tones), std::end(tones), k % 12) != std::end(tones);
  };
  if (is_tone(key)) {
    int below = key - 1;
    while (!is_tone(below)) --below;
    return below;
  }
  static constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
  const int octave = key / 12;
  int pc = key % 12;
  if (pc == 8) pc = 7;
  int degree = 0;
  while (degree < 6 && kScale[degree] != pc) ++degree;
  const int d = degree - 2;
  int below = d >= 0 ? octave * 12 + kScale[d] : (octave - 1) * 12 + kScale[d + 7];
  if (chord == Chord::kE && below % 12 == 7) below += 1;
  if (chord == Chord::kE && below % 12 == 5) below -= 1;
  return below;
}

int Scale(int volume, double factor) {
  return std::clamp(static_cast<int>(std::lround(volume * factor)), 1, 64);
}

void Put(Pattern& p, int row, int ch, int key, uint8_t sample, int volume) {
  Event& e = p.at(row, ch);
  e.key = key;
  e.sample = sample;
  e.volume = volume;
}
void Cut(Pattern& p, int row, int ch) {
  Event& e = p.at(row, ch);
  e.effect = gdm::kExtended;
  e.param = 0xC1;  // note cut after the first tick
}

void PutDrums(Pattern& p, const Section& s) {
  const Levels& lv = s.lv;
  for (int row = 0; row < gdm::kRows; ++row) {
    const int bar = row / 16, r = row % 16;
    auto kick = [&](double f) { Put(p, row, kChKick, Key(4, 0), kSmpKick, Scale(lv.kick, f)); };
    auto snare = [&](double f) { Put(p, row, kChSnare, Key(4, 0), kSmpSnare, Scale(lv.snare, f)); };
    auto hat = [&](bool open, double f) {
      Put(p, row, kChHats, Key(4, 0), open ? kSmpOpenHat : kSmpClosedHat, Scale(lv.hats, f));
    };
    switch (s.drums) {
      case Drums::kNone:
        break;
      case Drums::kHats:
        if (r % 2 == 0) hat(false, r % 4 == 2 ? 1.0 : 0.7);
        break;
      case Drums::kEnd:
        if (r == 0) kick(1.0);
        if (r % 2 == 0) hat(r == 6 || r == 14, r % 4 == 2 ? 1.0 : 0.7);
        break;
      case Drums::kHalf:
        if (r == 0 || r == 10) kick(1.0);
        if (r == 8) snare(1.0);
        if (r % 2 == 0) hat(r == 14, r % 4 == 2 ? 1.0 : 0.75);
        break;
      case Drums::kFour:
        if (r % 4 == 0) kick(1.0);
        if (r == 4 || r == 12) snare(1.0);
        if (r % 4 == 1) hat(false, 0.6);
        if (r % 4 == 2) hat(true, 1.1);
        break;
      case Drums::kBreak:
        if (r == 0 || r == 10) kick(1.0);
        if (r == 7) kick(0.7);
        if (r == 4 || r == 12) snare(1.0);
        if (r == 9 || r == 15) snare(0.35);
        hat(false, r % 2 == 0 ? 1.0 : 0.6);
        break;
      case Drums::kBuild:
        if (r % 4 == 0) kick(0.8 + 0.07 * bar);
        if (bar < 2 && (r == 4 || r == 12)) snare(0.8);
        if (bar == 2 && r % 2 == 0) snare(0.5 + 0.02 * r);
        if (bar == 3) snare(0.45 + 0.035 * r);
        if (bar < 3 && r % 2 == 0) hat(false, r % 4 == 2 ? 1.0 : 0.7);
        break;
    }
  }
  if (s.crash) {
    Put(p, 0, kChHats, Key(4, 0), kSmpCrash, Scale(s.lv.hats, 1.8));
    for (int row = 1; row < 8; ++row)
      p.at(row, kChHats) = Event{};  // the crash rings over the hats
  }
  // Fills in the last bar.
  auto clear = [&](int from) {
    for (int row = from; row < gdm::kRows; ++row)
      for (int ch : {kChKick, kChSnare, kChHats}) p.at(row, ch) = Event{};
  };
  const int snare = s.lv.snare, kick = std::max(s.lv.kick, 40);
  switch (s.fill) {
    case Fill::kNone:
      break;
    case Fill::kSnare:
      clear(56);
      Put(p, 56, kChKick, Key(4, 0), kSmpKick, kick);
      for (int row = 56; row < 64; ++row)
        Put(p, row, kChSnare, Key(4, 0), kSmpSnare, Scale(snare, 0.5 + 0.07 * (row - 56)));
      break;
    case Fill::kToms: {
      // The snare played lower, two rows a step.
      static constexpr int kSteps[4] = {Key(4, 7), Key(4, 4), Key(4, 0), Key(3, 9)};
      clear(56);
      Put(p, 56, kChKick, Key(4, 0), kSmpKick, kick);
      Put(p, 60, kChKick, Key(4, 0), kSmpKick, kick);
      for (int row = 56; row < 64; ++row)
        Put(p, row, kChSnare, kSteps[(row - 56) / 2], kSmpSnare,
            Scale(snare, row % 2 == 0 ? 1.0 : 0.7));
      break;
    }
    case Fill::kBig: {
      static constexpr int kSteps[8] = {Key(4, 9), Key(4, 7), Key(4, 4), Key(4, 2),
                                        Key(4, 0), Key(3, 9), Key(3, 7), Key(3, 4)};
      clear(48);
      for (int row = 48; row < 56; row += 2) {
        Put(p, row, kChSnare, Key(4, 0), kSmpSnare, Scale(snare, 0.6 + 0.05 * (row - 48)));
        if (row % 4 == 0) Put(p, row, kChKick, Key(4, 0), kSmpKick, kick);
      }
      for (int row = 56; row < 64; ++row) Put(p, row, kChSnare, kSteps[row - 56], kSmpSnare, snare);
      for (int row : {56, 60, 62}) Put(p, row, kChKick, Key(4, 0), kSmpKick, kick);
      break;
    }
    case Fill::kRise:
      clear(48);
      for (int row = 48; row < 64; ++row)
        if (row >= 56 || row % 2 == 0)
          Put(p, row, kChSnare, Key(4, 0), kSmpSnare, Scale(snare, 0.3 + 0.045 * (row - 48)));
      break;
  }
}

void PutHarmony(Pattern& p, const Section& s) {
  const Levels& lv = s.lv;
  for (int bar = 0; bar < 4; ++bar) {
    const Chord c = s.chords[bar];
    const bool held = bar > 0 && s.chords[bar - 1] == c;
    const int row0 = bar * 16;
    if (!held) {
      const uint8_t pad = Shape(c).minor ? kSmpPadMinor : kSmpPadMajor;
      Put(p, row0, kChPad, PadKey(c), pad, lv.pad);
    }
    const int root = BassKey(c);
    for (int r = 0; r < 16; ++r) {
      const int row = row0 + r;
      auto bass = [&](int key, double f) {
        Put(p, row, kChBass, key, kSmpBass, Scale(lv.bass, f));
      };
      switch (s.bass) {
        case Bass::kHold:
          if (r == 0 && !held) bass(root, 1.0);
          break;
        case Bass::kEighths:
          if (r % 2 == 0) bass(r == 6 || r == 14 ? root + 12 : root, r % 4 == 0 ? 1.0 : 0.8);
          break;
        case Bass::kOffbeat:
          if (r % 4 == 2)
            bass(root, 1.0);
          else if (r % 4 == 0)
            Cut(p, row, kChBass);
          break;
        case Bass::kGroove:
          if (r == 0 || r == 3 || r == 8 || r == 12) bass(root, r % 4 == 0 ? 1.0 : 0.8);
          if (r == 6 || r == 14) bass(root + 12, 0.8);
          if (r == 10) bass(root + 7, 0.85);
          break;
        case Bass::kPulse:
          bass(root, r % 4 == 0 ? 1.0 : 0.7);
          break;
      }
      static constexpr int kEighths[8] = {0, 1, 2, 3, 4, 3, 2, 1};
      static constexpr int kSixteenths[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 5, 4, 3, 2};
      const double accent = r % 4 == 0 ? 1.0 : 0.75;
      if (s.arp == Arp::kEighths && r % 2 == 0)
        Put(p, row, kChArp, ArpTone(c, kEighths[r / 2]), kSmpArp, Scale(lv.arp, accent));
      if (s.arp == Arp::kSixteenths)
        Put(p, row, kChArp, ArpTone(c, kSixteenths[r]), kSmpArp, Scale(lv.arp, accent));
    }
  }
}

void PutMelody(Pattern& p, const Section& s) {
  if (s.melody == nullptr) return;
  const int lead = s.lv.lead;
  for (const Note& n : ParseMelody(s.melody)) {
    if (n.key == kNoKey) {
      Cut(p, n.row, kChLead);
    } else {
      Put(p, n.row, kChLead, n.key, kSmpLead, Scale(lead, n.length <= 2 ? 0.85 : 1.0));
      // A gentle vibrato on the held part of a long note.
      for (int row = n.row + 3; n.length >= 6 && row < n.row + n.length; ++row) {
        p.at(row, kChLead).effect = gdm::kVibrato;
        p.at(row, kChLead).param = 0x52;
      }
    }
    if (s.second == Second::kEcho && n.row + 3 < gdm::kRows) {
      // A dotted-eighth echo, quieter, on the other side.
      if (n.key == kNoKey)
        Cut(p, n.row + 3, kChSecond);
      else
        Put(p, n.row + 3, kChSecond, n.key, kSmpLead, Scale(lead, 0.4));
    }
    if (s.second == Second::kHarmony) {
      if (n.key == kNoKey)
        Cut(p, n.row, kChSecond);
      else
        Put(p, n.row, kChSecond, HarmonyBelow(n.key, s.chords[n.row / 16]), kSmpLead,
            Scale(lead, 0.6));
    }
  }
}

// Held voices end with the pattern: a channel that does not start a note on row 0 cuts there.
void CutAtStart(Pattern& p) {
  for (int ch : {kChBass, kChPad, kChSecond, kChLead}) {
    Event& e = p.at(0, ch);
    if (e.key == kNoKey && e.effect == gdm::kNoEffect) Cut(p, 0, ch);
  }
}

Pattern MakeSectionPattern(const Section& s) {
  Pattern p(kChannels);
  PutDrums(p, s);
  PutHarmony(p, s);
  PutMelody(p, s);
  CutAtStart(p);
  return p;
}

// Puts a flow effect on the row in a channel that has no effect there yet.
void PutFlowEffect(Pattern& p, int row, uint8_t effect, uint8_t param) {
  for (int ch = 0; ch < kChannels; ++ch) {
    Event& e = p.at(row, ch);
    if (e.effect != gdm::kNoEffect) continue;
    e.effect = effect;
    e.param = param;
    return;
  }
  throw AssetError("no free effect slot on row " + std::to_string(row));
}

// Order 0: the pad and the bass swell up from silence for one bar, then a break to order 1.
Pattern MakeSwell() {
  Pattern p(kChannels);
  Put(p, 0, kChPad, PadKey(Chord::kAm), kSmpPadMinor, 6);
  Put(p, 0, kChBass, BassKey(Chord::kAm), kSmpBass, 4);
  for (int row = 1; row < kFirstOrderRows; ++row) {
    p.at(row, kChPad).volume = 6 + 2 * row;
    p.at(row, kChBass).volume = 4 + 2 * row;
  }
  Put(p, 12, kChArp, ArpTone(Chord::kAm, 0), kSmpArp, 10);
  Put(p, 14, kChArp, ArpTone(Chord::kAm, 1), kSmpArp, 12);
  PutFlowEffect(p, kFirstOrderRows - 1, gdm::kPatternBreak, 0);
  return p;
}

}  // namespace

gdm::Song StarfoldSong() {
  gdm::Song song;
  song.title = "starfold";
  song.musician = "Nimbro";
  song.pan = {8, 7, 9, 8, 5, 11, 10, 6};  // per Channel
  song.master_volume = 64;
  song.speed = kSpeed;
  song.bpm = kBpm;
  song.samples = MakeSamples();

  // Each run at its order; together they must fill the order list after the swell.
  std::vector<std::optional<Pattern>> placed(kOrderCount);
  placed[0] = MakeSwell();
  for (const Run& run : Runs())
    for (std::size_t i = 0; i < run.sections.size(); ++i) {
      const std::size_t order = run.first_order + i;
      if (order >= placed.size() || placed[order])
        throw AssetError("the section runs overlap or overrun the order list at order " +
                         std::to_string(order));
      placed[order] = MakeSectionPattern(run.sections[i]);
    }
  std::vector<Pattern> per_order;
  for (std::size_t o = 0; o < placed.size(); ++o) {
    if (!placed[o]) throw AssetError("no section for order " + std::to_string(o));
    per_order.push_back(std::move(*placed[o]));
  }
  PutFlowEffect(per_order.back(), gdm::kRows - 1, gdm::kPositionJump, kLoopOrder);
  // Orders whose music repeats share a pattern.
  for (const Pattern& p : per_order) {
    std::size_t i = 0;
    while (i < song.patterns.size() && !(song.patterns[i] == p)) ++i;
    if (i == song.patterns.size()) song.patterns.push_back(p);
    song.orders.push_back(static_cast<uint8_t>(i));
  }
  return song;
}

std::vector<uint8_t> MakeStarfoldGdm() { return gdm::WriteGdm(StarfoldSong()); }

}  // namespace sf::assets

namespace sf::assets {

std::vector<uint8_t> MakeMusic(BuildContext&, const std::string&) { return MakeStarfoldGdm(); }

}  // namespace sf::assets
