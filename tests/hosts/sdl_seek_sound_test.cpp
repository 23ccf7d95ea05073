// What the audio device plays around a seek, against the headless WAV of the same run: the
// window plays the show with a sound device on SDL's disk audio driver (which writes every
// buffer the device plays to a file), a person seeks ten seconds forward, and the device's
// samples before the seek and from the first one after it on are the WAV's, sample for sample;
// the seek replays only from the last stage begin before its target, a checkpoint the window
// took in real time with the sound playing.
// Needs a display (CI runs it under Xvfb) and skips without one.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "app/show_checkpoints.h"
#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/sdl/realtime.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "support/sdl_keys.h"
#include "support/temp_dir.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
namespace {

constexpr int kRate = 44100;  // both devices below play 44.1 kHz 16-bit stereo
constexpr int kChannels = 2;

using sf::testing::PressKey;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> samplesOf(const char* bytes, size_t size) {
  std::vector<int16_t> s(size / 2);
  std::memcpy(s.data(), bytes, s.size() * 2);
  return s;
}

// The samples of a WAV file's data chunk.
std::vector<int16_t> wavSamples(const std::string& path) {
  const std::vector<char> b = slurp(path);
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = 0;
    std::memcpy(&size, b.data() + at + 4, 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0)
      return samplesOf(b.data() + at + 8, std::min<size_t>(size, b.size() - at - 8));
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk in " << path;
  return {};
}

// The WAV and the device's file as frames, and how many frames the device plays per buffer.
struct Sound {
  std::vector<int16_t> wav;
  std::vector<int16_t> device;
  size_t buffer = 0;

  size_t wavFrames() const { return wav.size() / kChannels; }
  size_t deviceBuffers() const { return device.size() / kChannels / buffer; }
  const int16_t* deviceBuffer(size_t i) const { return device.data() + i * buffer * kChannels; }
  bool silentBuffer(size_t i) const {
    const int16_t* b = deviceBuffer(i);
    return std::all_of(b, b + buffer * kChannels, [](int16_t v) { return v == 0; });
  }
  bool wavSilent(size_t from, size_t frames) const {
    if (from + frames > wavFrames()) return false;
    const int16_t* w = wav.data() + from * kChannels;
    return std::all_of(w, w + frames * kChannels, [](int16_t v) { return v == 0; });
  }
  // Whether buffer `i` is the WAV's frames from `frame` on, each sample within `tolerance`.
  bool bufferIsWavAt(size_t i, size_t frame, int tolerance = 0) const {
    if (frame + buffer > wavFrames()) return false;
    const int16_t* d = deviceBuffer(i);
    const int16_t* w = wav.data() + frame * kChannels;
    if (tolerance == 0) return std::memcmp(d, w, buffer * kChannels * sizeof(int16_t)) == 0;
    for (size_t k = 0; k < buffer * kChannels; ++k)
      if (std::abs(d[k] - w[k]) > tolerance) return false;
    return true;
  }
  // How many samples of buffer `i` differ from the WAV's at `frame`.
  size_t differingSamples(size_t i, size_t frame) const {
    size_t n = 0;
    for (size_t k = 0; k < buffer * kChannels; ++k)
      n += deviceBuffer(i)[k] != wav[frame * kChannels + k] ? 1 : 0;
    return n;
  }
};

// A stretch of the device's buffers that played the WAV's frames [wav_from, wav_to) in order,
// with silent buffers between them where the device ran ahead of the wall clock (or was held
// for a replay).
struct Stretch {
  size_t device_from = 0, device_to = 0;  // buffers
  size_t wav_from = 0, wav_to = 0;        // frames
  size_t played = 0;                      // buffers with sound, each equal to the WAV
  // Samples that differ from the WAV's (within the tolerance followed), and the WAV frame of
  // the buffer with the first of them.
  size_t differing = 0;
  std::optional<size_t> first_difference;
};

// Follows the device from its buffer `first` (one with sound, equal to the WAV at `frame`) for
// as long as every buffer with sound is the WAV's next frames. The silent buffers between two
// such buffers are either the sink's pacing (no frame of the WAV) or frames of the WAV that are
// silent too: whichever count of them is taken as played, every WAV frame they stand for must
// be zero, so no wrong sample can pass as silence.
// With a `tolerance`, samples that differ from the WAV's by that much at most are followed too,
// and counted.
Stretch follow(const Sound& s, size_t first, size_t frame, int tolerance = 0) {
  Stretch r{first, first + 1, frame, frame + s.buffer, 1, s.differingSamples(first, frame), {}};
  if (r.differing > 0) r.first_difference = frame;
  size_t silent = 0;  // silent buffers since the last one with sound
  for (size_t i = first + 1; i < s.deviceBuffers(); ++i) {
    if (s.silentBuffer(i)) {
      ++silent;
      continue;
    }
    std::optional<size_t> at;
    for (size_t k = 0; k <= silent && !at; ++k) {
      const size_t skip = k * s.buffer;
      if (s.wavSilent(r.wav_to, skip) && s.bufferIsWavAt(i, r.wav_to + skip, tolerance))
        at = r.wav_to + skip;
    }
    if (!at) break;
    if (const size_t n = s.differingSamples(i, *at); n > 0) {
      r.differing += n;
      if (!r.first_difference) r.first_difference = *at;
    }
    r.device_to = i + 1;
    r.wav_to = *at + s.buffer;
    ++r.played;
    silent = 0;
  }
  return r;
}

// The first WAV frame from `from` on where the device's buffer `i` is the WAV's.
std::optional<size_t> findInWav(const Sound& s, size_t i, size_t from, int tolerance = 0) {
  for (size_t f = from; f + s.buffer <= s.wavFrames(); ++f)
    if (s.bufferIsWavAt(i, f, tolerance)) return f;
  return std::nullopt;
}

std::optional<size_t> nextWithSound(const Sound& s, size_t from) {
  for (size_t i = from; i < s.deviceBuffers(); ++i)
    if (!s.silentBuffer(i)) return i;
  return std::nullopt;
}

// Where the device's samples first differ from the WAV's from `frame` on, buffer `i` being
// taken to play it: for a report when the device's sound is not the WAV's.
std::string describeDifference(const Sound& s, size_t i, size_t frame) {
  std::ostringstream out;
  if (frame + s.buffer > s.wavFrames()) return "past the WAV's end";
  int worst = 0;
  size_t first = s.buffer * kChannels, differing = 0;
  const int16_t* d = s.deviceBuffer(i);
  const int16_t* w = s.wav.data() + frame * kChannels;
  for (size_t k = 0; k < s.buffer * kChannels; ++k) {
    const int diff = std::abs(d[k] - w[k]);
    if (diff == 0) continue;
    ++differing;
    first = std::min(first, k);
    worst = std::max(worst, diff);
  }
  out << "device buffer " << i << " against WAV frame " << frame << ": " << differing
      << " samples differ, the first at sample " << first << ", by at most " << worst;
  return out.str();
}

// Sets an environment variable for a scope and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (was_) {
      setenv(name_, was_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// The machine time of the first trace line of `what` ("seek", "music"), or -1.
int64_t firstEventNs(const std::string& trace_path, const std::string& what) {
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    uint32_t index = 0;
    int64_t us = 0;
    std::string kind;
    words >> index >> us >> kind;
    if (kind == what) return us * 1000;
  }
  return -1;
}

// The machine time of the last stage begin in the trace before `before_ns`, or -1.
int64_t lastStageBeginNs(const std::string& trace_path, int64_t before_ns) {
  std::ifstream in(trace_path);
  int64_t found = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    uint32_t index = 0;
    int64_t us = 0;
    std::string kind, stage, what;
    words >> index >> us >> kind >> stage >> what;
    if (kind == "stage" && what == "begin" && us * 1000 < before_ns) found = us * 1000;
  }
  return found;
}

class SdlSeekSoundTest : public ::testing::TestWithParam<int16_t> {};

TEST_P(SdlSeekSoundTest, TheDevicePlaysTheHeadlessSoundBeforeAndFromTheFirstSampleAfterASeek) {
  const testing::TempDir dir("sdl-seek-sound");
  const std::string device_file = dir.file("device.raw");
  const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  const ScopedEnv file("SDL_DISKAUDIOFILE", device_file);
  machine::dataFileOverride() = STARFOLD_DATA;
  const std::array<int16_t, 4> sound{GetParam(), 0, 0, 0};
  RealTimeOptions options;
  options.scale = 1;
  options.setup_stage = std::string(kSetupStageName);
  options.stages = StageNames();
  const std::string window_trace = dir.file("window.trace");
  options.trace_path = window_trace;
  hosts::RunLimits limits;
  limits.keys = app::RunKeys(sound, false, {});

  std::atomic<int64_t> last_time{0};
  std::atomic<uint32_t> last_index{0};
  std::atomic<bool> jumped{false};
  setPictureObserverForTesting([&](const Refresh& r) {
    if (last_index != 0 && r.index > last_index + 100) jumped = true;
    last_index = r.index;
    last_time = r.time_ns;
  });
  // The person: lets the music play a few seconds, seeks ten seconds forward, listens a few
  // seconds more and ends the show.
  std::atomic<bool> gone{false};
  std::thread person([&] {
    while (last_time < 4'500'000'000 && !gone) sleepMs(20);
    PressKey(SDL_SCANCODE_PERIOD);
    // Up to 30 s for the replay: a sanitizer build replays several times slower.
    for (int i = 0; i < 3000 && !gone && !jumped; ++i) sleepMs(10);
    const int64_t landed = last_time;
    while (last_time < landed + 3'000'000'000 && !gone) sleepMs(20);
    PressKey(SDL_SCANCODE_ESCAPE);
  });
  RealTimeStats stats;
  std::optional<int> code;
  app::ShowCheckpointStore checkpoints(false);
  options.checkpoints = &checkpoints;
  try {
    code = runRealTime(
        options, limits,
        [&](Host& host) { return app::RunOnMachine(host, app::ShowProgram(""), {}, &checkpoints); },
        &stats);
  } catch (const RealTimeError& e) {
    gone = true;
    person.join();
    setPictureObserverForTesting({});
    GTEST_SKIP() << e.what();
  }
  gone = true;
  person.join();
  setPictureObserverForTesting({});
  ASSERT_EQ(code, 0);
  ASSERT_EQ(stats.seeks, 1u);
  const int64_t seek_ns = firstEventNs(window_trace, "seek");
  ASSERT_GT(seek_ns, 0);

  Sound s;
  const std::vector<char> played = slurp(device_file);
  s.device = samplesOf(played.data(), played.size());
  if (s.device.empty()) GTEST_SKIP() << "SDL has no disk audio driver here";
  // The sink asks for about 12 ms a buffer, a power of two: 512 frames at 44.1 kHz.
  s.buffer = 512;

  // The same run headless, its sound in a WAV, to a little past where the window's ended.
  headless::HeadlessConfig config;
  config.wav_path = dir.file("headless.wav");
  const std::string headless_trace = dir.file("headless.trace");
  config.trace_path = headless_trace;
  hosts::RunLimits headless_limits;
  headless_limits.keys = app::RunKeys(sound, true, {});
  headless_limits.until_ns = last_time + 2'000'000'000;
  ASSERT_EQ(app::RunHeadlessProgram(config, headless_limits, app::ShowProgram("")), 0);
  s.wav = wavSamples(config.wav_path);
  machine::dataFileOverride().clear();
  ASSERT_GT(s.wavFrames(), static_cast<size_t>(kRate) * 10);

  // The device's sound is followed allowing samples 1 off the WAV's, and those are counted (none
  // may be): the music library's samples depend by 1 on how its reads are split, so a path that
  // read it other than in the shared blocks would show here.
  constexpr int kTolerance = 1;
  std::ostringstream figures;

  // Before the seek: the device played the WAV from the music's start on.
  const std::optional<size_t> first = nextWithSound(s, 0);
  ASSERT_TRUE(first) << "the device played nothing";
  const std::optional<size_t> first_frame = findInWav(s, *first, 0, kTolerance);
  ASSERT_TRUE(first_frame) << "the device's first sound is nowhere in the WAV";
  const Stretch before = follow(s, *first, *first_frame, kTolerance);
  figures << "before the seek: device buffers " << before.device_from << ".." << before.device_to
          << ", WAV frames " << before.wav_from << ".." << before.wav_to << ", " << before.differing
          << " samples 1 off";
  if (before.first_difference) figures << ", the first in frames from " << *before.first_difference;
  EXPECT_LT(before.wav_from, static_cast<size_t>(kRate));
  // The music played from its start to the seek (asked at 4.5 s or a little later).
  EXPECT_GT(before.wav_to - before.wav_from, static_cast<size_t>(kRate) * 2) << figures.str();

  // The first buffer with sound after that is the seek's: the WAV from the target's frame on.
  const std::optional<size_t> after_first = nextWithSound(s, before.device_to);
  ASSERT_TRUE(after_first) << "nothing played after the seek; " << figures.str();
  figures << " (then " << describeDifference(s, *after_first, before.wav_to) << ")";
  // Ten seconds on from where it was asked: the frame of the seek's machine time, counted from
  // the music's start (noted at the refresh after it, so up to a refresh later). Looked for from
  // a little before it: the song repeats bars, whose samples can be equal for a buffer.
  const int64_t music_ns = firstEventNs(headless_trace, "music");
  ASSERT_GT(music_ns, 0);
  // The seek replayed from the checkpoint of the last stage begin before its target (after the
  // setup screen, so with the sound kit loaded and its output playing), taken in real time: no
  // further than from there.
  const int64_t resumed_ns = lastStageBeginNs(headless_trace, seek_ns);
  ASSERT_GT(resumed_ns, 0);
  EXPECT_LE(stats.replayed_refreshes,
            static_cast<uint64_t>((seek_ns - resumed_ns) * 70.087 / 1e9) + 2);
  const int64_t target_frame = (seek_ns - music_ns) * kRate / 1'000'000'000;
  ASSERT_GT(target_frame, static_cast<int64_t>(before.wav_to) + kRate * 9) << figures.str();
  const std::optional<size_t> after_frame =
      findInWav(s, *after_first, static_cast<size_t>(target_frame - 10), kTolerance);
  ASSERT_TRUE(after_frame) << describeDifference(s, *after_first, before.wav_to) << "; "
                           << figures.str();
  const Stretch after = follow(s, *after_first, *after_frame, kTolerance);
  figures << "; after the seek: device buffers " << after.device_from << ".." << after.device_to
          << ", WAV frames " << after.wav_from << ".." << after.wav_to << ", " << after.differing
          << " samples 1 off";
  if (after.first_difference) figures << ", the first in frames from " << *after.first_difference;
  SCOPED_TRACE(figures.str());
  RecordProperty("figures", figures.str());
  EXPECT_LT(static_cast<int64_t>(after.wav_from), target_frame + kRate / 60 + 10);
  // A long stretch after it, and nothing after that but the silence at the program's end.
  EXPECT_GT(after.wav_to - after.wav_from, static_cast<size_t>(kRate) * 2);
  const std::optional<size_t> stray = nextWithSound(s, after.device_to);
  EXPECT_FALSE(stray) << describeDifference(s, *stray, after.wav_to);
  // Sample for sample from the first one after the seek, for a second at least (the first
  // sample 1 off came 1.6 s or later after it, or not at all, in the runs measured).
  EXPECT_EQ(s.differingSamples(after.device_from, after.wav_from), 0u);
  EXPECT_GE(after.first_difference.value_or(after.wav_to) - after.wav_from,
            static_cast<size_t>(kRate));
  // Every sample before and after the seek.
  EXPECT_EQ(before.differing, 0u);
  EXPECT_EQ(after.differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sound, SdlSeekSoundTest, ::testing::Values(int16_t{4}, int16_t{0}),
                         [](const auto& p) { return p.param == 0 ? "gus" : "sb16"; });

}  // namespace
}  // namespace sf::sdl
