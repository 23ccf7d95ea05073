// The SDL audio output. See audio.h.
#include "hosts/sdl/audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// About 12 ms of frames, a power of two as SDL likes it: 512 at 44.1 kHz, 256 at 22.05 kHz.
int bufferFramesFor(int rate) {
  int n = 64;
  while (n * 2 * 1000 <= rate * 12) n *= 2;
  return n;
}

// ALSA's library writes its complaints (no card, no default device) straight to stderr while
// SDL probes it. SDL loads the library by name at run time, so the same instance is loaded here
// first and given a handler that keeps quiet; SDL's own error text still says what failed.
extern "C" void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;  // no ALSA here: nothing to quieten (the handle is kept)
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&quietAlsaError);
}

}  // namespace

SdlAudioSink::SdlAudioSink() = default;

SdlAudioSink::~SdlAudioSink() {
  closeDevice();
  if (init_ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioSink::open(const AudioFormat& format, std::string& error) {
  if (held_) {
    held_ = false;
    // The replay's device is the one it had: opened again at once, with no gap or click.
    if (device_ != 0 && format == format_) return true;
  }
  closeDevice();
  silent_ = false;
  (void)error;  // without an output the sink plays silently rather than failing
  // SDL's audio starts with the first open, so a run without sound never touches the
  // system's audio.
  if (!init_ok_ && !init_tried_) {
    init_tried_ = true;
    quietAlsa();
    init_ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!init_ok_) init_error_ = SDL_GetError();
  }
  if (!init_ok_) return openSilent(format);
  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = static_cast<Uint16>(bufferFramesFor(format.rate));
  want.callback = &SdlAudioSink::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) return openSilent(format);
  device_ = dev;
  format_ = format;
  buffer_frames_ = have.samples;
  skip_scratch_.reserve(static_cast<size_t>(buffer_frames_ * format.channels));
  return true;
}

bool SdlAudioSink::openSilent(const AudioFormat& format) {
  silent_ = true;
  format_ = format;
  if (!silence_told_) {
    silence_told_ = true;
    std::fputs("starfold: no audio output: playing silently\n", stderr);
    std::fflush(stderr);
  }
  return true;
}

void SdlAudioSink::start(AudioSource* source) {
  {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    frames_done_ = 0;
    skipped_frames_ = 0;
    last_callback_ns_ = -1;
    callbacks_ = 0;
    step_frames_ = 0;
    step_ns_ = steadyNs();
  }
  if (replaying_) {
    replay_source_ = source;
    replay_start_ns_ = replay_clock_(replay_clock_self_);
    return;
  }
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  source_ = source;
  SDL_UnlockAudioDevice(device_);
  std::lock_guard<std::mutex> lock(state_mutex_);
  started_ = true;
  updateDevicePause();
}

void SdlAudioSink::stop() {
  replay_source_ = nullptr;
  if (device_ == 0) return;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    started_ = false;
    // Pausing takes the device lock, so no callback is running once it returns.
    SDL_PauseAudioDevice(device_, 1);
  }
  SDL_LockAudioDevice(device_);
  source_ = nullptr;
  SDL_UnlockAudioDevice(device_);
}

void SdlAudioSink::close() {
  replay_source_ = nullptr;
  if (device_ == 0) return;
  if (keep_for_replay_ || replaying_) {
    // Quiet, and kept for the replay's open: the seek's own, or a later pass's (a looping run
    // closes and opens its output between passes).
    keep_for_replay_ = false;
    stop();
    held_ = true;
    return;
  }
  closeDevice();
}

void SdlAudioSink::closeDevice() {
  replay_source_ = nullptr;
  if (device_ == 0) return;
  held_ = false;
  std::lock_guard<std::mutex> lock(state_mutex_);
  SDL_CloseAudioDevice(device_);  // waits for the audio thread
  device_ = 0;
  started_ = false;
  source_ = nullptr;
  buffer_frames_ = 0;
}

void SdlAudioSink::updateDevicePause() {
  if (device_ != 0 && started_) SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
}

void SdlAudioSink::setPaused(bool paused) {
  std::lock_guard<std::mutex> state(state_mutex_);
  {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    if (paused == paused_) return;
    const int64_t now = steadyNs();
    if (paused) {
      paused_at_ns_ = now;
    } else {
      // The estimate of the frame heard goes on from where the pause stopped it.
      if (last_callback_ns_ >= 0) last_callback_ns_ += now - paused_at_ns_;
      step_ns_ += now - paused_at_ns_;
    }
    paused_ = paused;
  }
  updateDevicePause();
}

void SdlAudioSink::setGain(float gain) { gain_ = std::clamp(gain, 0.0f, 1.0f); }

void SdlAudioSink::beginReplay(int64_t (*clock)(void*), void* clock_self) {
  replay_clock_ = clock;
  replay_clock_self_ = clock_self;
  replaying_ = true;
  replay_source_ = nullptr;
}

void SdlAudioSink::renderTo(int64_t t) {
  if (!replaying_ || replay_source_ == nullptr || format_.rate <= 0) return;
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(t - replay_start_ns_) *
                                           format_.rate / 1'000'000'000);
  constexpr int64_t kChunk = 1024;
  replay_scratch_.resize(static_cast<size_t>(kChunk * format_.channels));
  for (;;) {
    int64_t done = 0;
    {
      std::lock_guard<std::mutex> lock(clock_mutex_);
      done = frames_done_;
    }
    if (done >= due) return;
    const int64_t n = std::min(due - done, kChunk);
    replay_source_->render(replay_scratch_.data(), static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock(clock_mutex_);
    frames_done_ += n;
  }
}

void SdlAudioSink::keepOpenForReplay() { keep_for_replay_ = true; }

void SdlAudioSink::endReplay() {
  replaying_ = false;
  keep_for_replay_ = false;
  if (held_) {
    // The replay never opened it again (no sound chosen this time).
    held_ = false;
    close();
  }
  AudioSource* source = replay_source_;
  replay_source_ = nullptr;
  if (source == nullptr || device_ == 0) return;
  SDL_LockAudioDevice(device_);
  source_ = source;
  SDL_UnlockAudioDevice(device_);
  {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    last_callback_ns_ = -1;  // heard: the frame the replay reached, until the device plays
    step_frames_ = frames_done_;
    step_ns_ = steadyNs();
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  started_ = true;
  updateDevicePause();
}

void SdlAudioSink::callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlAudioSink*>(self)->fill(stream, len);
}

void SdlAudioSink::fill(uint8_t* stream, int len) {
  const int frame_bytes = format_.channels * 2;
  const size_t frames = static_cast<size_t>(len / frame_bytes);
  if (source_ == nullptr) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  int16_t* samples = reinterpret_cast<int16_t*>(stream);
  int64_t behind = 0;
  {
    // A device whose clock runs ahead of the monotonic clock (SDL's dummy and disk drivers
    // pace their callbacks by sleeps) would take the music, and the show timed by it, ahead
    // with it: once clearly ahead (more than a real device's callbacks ever jitter) it plays
    // silence until the wall clock catches up.
    std::lock_guard<std::mutex> lock(clock_mutex_);
    const int64_t wall =
        step_frames_ + static_cast<int64_t>(static_cast<__int128>(steadyNs() - step_ns_) *
                                            format_.rate / 1'000'000'000);
    const int64_t margin =
        std::max<int64_t>(kAheadBuffers * buffer_frames_, format_.rate * kAheadMs / 1000);
    if (frames_done_ > wall + margin) {
      std::memset(stream, 0, static_cast<size_t>(len));
      return;
    }
    // A device that has fallen far behind (a stalled or slow one) skips to the wall clock's
    // frame, so the sound stays with the picture, whose music follows the machine's time.
    behind = wall - frames_done_ > format_.rate * kBehindMs / 1000 ? wall - frames_done_ : 0;
  }
  for (int64_t skipped = 0; skipped < behind;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(behind - skipped, buffer_frames_));
    skip_scratch_.resize(n * static_cast<size_t>(format_.channels));
    source_->render(skip_scratch_.data(), n);
    skipped += static_cast<int64_t>(n);
  }
  if (behind > 0) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    frames_done_ += behind;
    skipped_frames_ += behind;
  }
  source_->render(samples, frames);
  const float gain = gain_.load();
  if (gain < 1.0f) {
    const size_t count = frames * static_cast<size_t>(format_.channels);
    for (size_t i = 0; i < count; ++i)
      samples[i] = static_cast<int16_t>(std::lround(samples[i] * gain));
  }
  std::lock_guard<std::mutex> lock(clock_mutex_);
  frames_done_ += static_cast<int64_t>(frames);
  last_callback_ns_ = steadyNs();
  ++callbacks_;
}

int64_t SdlAudioSink::heardFrames() const {
  std::lock_guard<std::mutex> lock(clock_mutex_);
  if (replaying_ || last_callback_ns_ < 0) return frames_done_;
  const int64_t n = buffer_frames_;
  const int64_t now = paused_ ? paused_at_ns_ : steadyNs();
  const int64_t since = static_cast<int64_t>(static_cast<__int128>(now - last_callback_ns_) *
                                             format_.rate / 1'000'000'000);
  const int64_t lowest = std::max<int64_t>(0, frames_done_ - 2 * n);
  const int64_t highest = std::max<int64_t>(0, frames_done_ - n);
  return std::clamp(frames_done_ - 2 * n + since, lowest, highest);
}

int64_t SdlAudioSink::latencyNs() const {
  if (device_ == 0 || format_.rate <= 0) return 0;
  return 2LL * buffer_frames_ * 1'000'000'000 / format_.rate;
}

std::string SdlAudioSink::driverName() const {
  const char* d = SDL_GetCurrentAudioDriver();
  return d != nullptr ? d : "";
}

int64_t SdlAudioSink::skippedFrames() const {
  std::lock_guard<std::mutex> lock(clock_mutex_);
  return skipped_frames_;
}

uint64_t SdlAudioSink::callbacks() const {
  std::lock_guard<std::mutex> lock(clock_mutex_);
  return callbacks_;
}

}  // namespace sf::sdl
