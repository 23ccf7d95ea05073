// The outputs where the kit renders the music itself: the module in the kit's mixer, or the
// song's cache, in virtual time on the show's thread or pulled by the sink's audio thread in
// real time. See kit_output.h for the modes and the thread rules.
#include <algorithm>
#include <cstring>
#include <exception>

#include "archive/archive.h"
#include "machine/machine.h"
#include "music/kit_output.h"

namespace sf::music {

namespace {

constexpr size_t kChunkFrames = 1024;  // virtual time: frames rendered per piece
constexpr size_t kStampFrames = 128;   // real time: frames between position notes

int64_t framesAt(int64_t ns, int rate) {
  return static_cast<int64_t>(static_cast<__int128>(ns) * rate / 1'000'000'000);
}

}  // namespace

bool SinkLive(const machine::AudioSink* sink) {
  machine::Machine* m = machine::currentMachine();
  return sink != nullptr && m != nullptr && m->host().audio() == sink;
}

// --- The module in the mixer -----------------------------------------------------------------

std::string MixedOutput::loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
  std::unique_ptr<ModuleRenderer> m;
  try {
    m = MakeModuleRenderer(data, device_.interpolation);  // refuses a module it cannot play
  } catch (const std::exception& e) {
    return "the module in " + entrylabel(place.path, place.offset, place.size) +
           " cannot be played: " + e.what();
  }
  module_bytes_ = std::make_shared<const std::vector<uint8_t>>(data);
  mixer_.setModule(std::make_unique<BlockReader>(
      [bytes = module_bytes_](int interpolation) {
        return MakeModuleRenderer(*bytes, interpolation);
      },
      device_.interpolation, std::move(m)));
  module_untouched_ = true;
  return {};
}

std::string MixedOutput::reloadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
  (void)place;  // played before: its renderers are made when they are read
  module_bytes_ = std::make_shared<const std::vector<uint8_t>>(data);
  mixer_.setModule(std::make_unique<BlockReader>(
      [bytes = module_bytes_](int interpolation) {
        return MakeModuleRenderer(*bytes, interpolation);
      },
      device_.interpolation));
  module_untouched_ = true;
  return {};
}

void MixedOutput::unloadModule() {
  // Destroyed here, outside the mixer's lock.
  std::unique_ptr<BlockReader> gone = mixer_.takeModule();
  module_bytes_.reset();
  module_untouched_ = false;
  // The next module starts from its beginning: no position of this one may be reported for it.
  forgetPositions();
}

std::shared_ptr<MusicCache> MixedOutput::moveMixer(uint8_t order, bool start) {
  // The song's start on a module that has not played: what follows is the song's own, the
  // same for every player, so it comes from the cache. A move anywhere else stays with the
  // mixer: the song after it depends on what the module played before.
  const bool cached = start && order == 0 && module_untouched_ && cache_allowed_ &&
                      !mixer_.playing() && mixer_.hasModule();
  module_untouched_ = false;
  mixer_.moveTo(order, start);
  if (!cached) return nullptr;
  try {
    return shelf_.get(*module_bytes_, MusicCache::Format{device_.rate, device_.channels,
                                                         device_.bits, device_.interpolation});
  } catch (const std::exception&) {
    return nullptr;  // no renderer or no thread for it: the mixer renders
  }
}

std::shared_ptr<MusicCache> MixedOutput::cacheAgain() {
  // The mixer's module as the music's start left it, should the music leave the cache.
  mixer_.moveTo(0, true);
  try {
    return shelf_.get(*module_bytes_, MusicCache::Format{device_.rate, device_.channels,
                                                         device_.bits, device_.interpolation});
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- Virtual time ----------------------------------------------------------------------------

bool VirtualTimeOutput::save(Saved& out) const {
  if (!savable(cache_ != nullptr)) return false;
  out.untouched = module_untouched_;
  out.cached = cache_ != nullptr;
  out.start_ns = output_start_ns_;
  out.frames = frames_pushed_;
  out.music_frames = music_frames_;
  return true;
}

void VirtualTimeOutput::restore(const Saved& saved, bool running) {
  module_untouched_ = saved.untouched;
  if (saved.cached) cache_ = cacheAgain();
  music_frames_ = saved.music_frames;
  if (!running) return;
  start();
  output_start_ns_ = saved.start_ns;
  frames_pushed_ = saved.frames;
}

bool VirtualTimeOutput::handlerMachineLive() const {
  return handler_machine_ != nullptr && handler_machine_ == machine::currentMachine();
}

void VirtualTimeOutput::unloadModule() {
  cache_.reset();
  MixedOutput::unloadModule();
}

void VirtualTimeOutput::moveTo(uint8_t order, bool start) {
  if (cache_ != nullptr) {
    // The mixer goes on from where the cache's music was.
    mixer_.catchUp(music_frames_);
    cache_.reset();
  }
  cache_ = moveMixer(order, start);
  music_frames_ = 0;
}

void VirtualTimeOutput::stopMusic() { mixer_.setPlaying(false); }

void VirtualTimeOutput::start() {
  handler_machine_ = &machine::machine();
  output_start_ns_ = handler_machine_->now();
  frames_pushed_ = 0;
  scratch_.resize(kChunkFrames * static_cast<size_t>(device_.channels));
  handler_machine_->setSoundHandler([this](int64_t now_ns) { renderUpTo(now_ns); });
}

void VirtualTimeOutput::stop(bool finish) {
  if (handlerMachineLive()) {
    if (finish) renderUpTo(handler_machine_->now());
    handler_machine_->setSoundHandler({});
  }
  handler_machine_ = nullptr;
}

void VirtualTimeOutput::renderUpTo(int64_t now_ns) {
  const int64_t due = framesAt(now_ns - output_start_ns_, device_.rate);
  const size_t channels = static_cast<size_t>(device_.channels);
  while (frames_pushed_ < due) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(due - frames_pushed_, kChunkFrames));
    KitMixer::Reached reached;
    if (cache_ == nullptr) {
      reached = mixer_.render(scratch_.data(), n);
    } else if (mixer_.playing()) {
      // The same piece from the cache: its samples only where they go somewhere.
      const MusicCache::Reached r = cache_->at(music_frames_ + static_cast<int64_t>(n));
      if (sink_ != nullptr) cache_->copy(music_frames_, n, scratch_.data());
      music_frames_ += static_cast<int64_t>(n);
      mixer_.noteRendered(r.position, r.playing);
      reached = {r.position, r.playing};
    } else {
      std::fill_n(scratch_.data(), n * channels, int16_t{0});
      reached = {mixer_.rendered(), false};
    }
    frames_pushed_ += static_cast<int64_t>(n);
    if (sink_ != nullptr) sink_->write(scratch_.data(), n);
    // The run trace notes every order change of the music.
    if (reached.playing && mixer_.noteOrder(reached.position.order)) {
      handler_machine_->event(
          machine::ShowEvent::music(reached.position.order, reached.position.row));
    }
  }
}

// --- Real time -------------------------------------------------------------------------------

PulledOutput::~PulledOutput() { removeHandler(); }

void PulledOutput::removeHandler() {
  if (handler_machine_ != nullptr && handler_machine_ == machine::currentMachine())
    handler_machine_->setSoundHandler({});
  handler_machine_ = nullptr;
}

int64_t PulledOutput::dueAt(int64_t now_ns) const {
  return framesAt(now_ns - output_start_ns_, device_.rate);
}

void PulledOutput::start() {
  handler_machine_ = &machine::machine();
  output_start_ns_ = handler_machine_->now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_rendered_ = 0;
    stamp_first_ = stamp_count_ = 0;
    heard_ = mixer_.rendered();
  }
  handler_machine_->setSoundHandler([this](int64_t now_ns) { noteUpTo(now_ns); });
  running_ = started_ = true;
  sink_.start(this);
}

bool PulledOutput::save(Saved& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (followed_device_ || !savable(cache_ != nullptr)) return false;
  out.untouched = module_untouched_;
  out.cached = cache_ != nullptr;
  out.start_ns = output_start_ns_;
  out.music_from = music_from_;
  out.music_until = music_until_;
  return true;
}

void PulledOutput::restore(const Saved& saved, bool running) {
  module_untouched_ = saved.untouched;
  std::shared_ptr<MusicCache> cache = saved.cached ? cacheAgain() : nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_ = std::move(cache);
    music_from_ = saved.music_from;
    music_until_ = saved.music_until;
  }
  if (!running) return;
  // The stream goes on at the frame of the machine's time now, as it would have got there.
  handler_machine_ = &machine::machine();
  output_start_ns_ = saved.start_ns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_rendered_ = dueAt(handler_machine_->now());
    stamp_first_ = stamp_count_ = 0;
    heard_ = mixer_.rendered();
  }
  handler_machine_->setSoundHandler([this](int64_t now_ns) { noteUpTo(now_ns); });
  running_ = started_ = true;
  sink_.start(this);
}

void PulledOutput::stop(bool finish) {
  (void)finish;  // what is due is what the sink has asked for
  if (SinkLive(&sink_)) sink_.stop();
  running_ = false;
  if (cache_ != nullptr && handler_machine_ != nullptr &&
      handler_machine_ == machine::currentMachine())
    noteUpTo(handler_machine_->now());
  removeHandler();
}

void PulledOutput::noteUpTo(int64_t now_ns) {
  std::shared_ptr<MusicCache> cache;
  int64_t from = 0, until = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cache = cache_;
    from = music_from_;
    until = music_until_;
  }
  if (cache == nullptr || !mixer_.playing()) return;
  const int64_t music = std::min(dueAt(now_ns), until) - from;
  if (music < 0) return;
  const MusicCache::Reached r = cache->at(music);
  mixer_.noteRendered(r.position, r.playing);
}

void PulledOutput::unloadModule() {
  std::shared_ptr<MusicCache> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone = std::move(cache_);
  }
  MixedOutput::unloadModule();
}

void PulledOutput::leaveCache() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cache_ == nullptr) return;
  // The device has played the cache's music up to here: the mixer goes on from there.
  const int64_t played = std::min(frames_rendered_, music_until_) - music_from_;
  mixer_.catchUp(played);
  cache_.reset();
}

void PulledOutput::moveTo(uint8_t order, bool start) {
  leaveCache();
  std::shared_ptr<MusicCache> cache = moveMixer(order, start);
  const int64_t now = handler_machine_ != nullptr ? dueAt(machine::machine().now()) : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  cache_ = std::move(cache);
  music_from_ = now;
  music_until_ = INT64_MAX;
}

void PulledOutput::stopMusic() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_ != nullptr && handler_machine_ != nullptr)
      music_until_ = std::min(music_until_, dueAt(machine::machine().now()));
  }
  mixer_.setPlaying(false);
}

Position PulledOutput::position() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_ != nullptr) return mixer_.rendered();  // noted at machine time
  }
  if (!started_) return mixer_.rendered();
  if (!running_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  if (mixer_.playing()) followed_device_ = true;
  const int64_t heard = sink_.heardFrames();
  std::lock_guard<std::mutex> lock(mutex_);
  while (stamp_count_ > 0 && stamps_[stamp_first_].frame <= heard) {
    heard_ = stamps_[stamp_first_].position;
    stamp_first_ = (stamp_first_ + 1) % kStampCapacity;
    --stamp_count_;
  }
  return heard_;
}

void PulledOutput::render(int16_t* out, size_t frames) {
  const size_t channels = static_cast<size_t>(device_.channels);
  std::lock_guard<std::mutex> lock(mutex_);
  if (cache_ != nullptr) {
    // The cache's samples of the music frames the stream plays; silence around the music.
    const int64_t from = frames_rendered_;
    const int64_t to = from + static_cast<int64_t>(frames);
    std::fill_n(out, frames * channels, int16_t{0});
    const int64_t a = std::max(from, music_from_);
    const int64_t b = std::min(to, music_until_);
    if (a < b)
      cache_->tryCopy(a - music_from_, static_cast<size_t>(b - a),
                      out + static_cast<size_t>(a - from) * channels);
    frames_rendered_ = to;
    return;
  }
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kStampFrames);
    const KitMixer::Reached reached = mixer_.render(out + done * channels, n);
    done += n;
    frames_rendered_ += static_cast<int64_t>(n);
    pushStampLocked({frames_rendered_, reached.position});
  }
}

void PulledOutput::forgetPositions() {
  std::lock_guard<std::mutex> lock(mutex_);
  heard_ = Position{};
}

void PulledOutput::pushStampLocked(const Stamp& s) {
  if (stamp_count_ == kStampCapacity) {
    // Nobody asked for a long while: the oldest note has long been heard.
    heard_ = stamps_[stamp_first_].position;
    stamp_first_ = (stamp_first_ + 1) % kStampCapacity;
    --stamp_count_;
  }
  stamps_[(stamp_first_ + stamp_count_) % kStampCapacity] = s;
  ++stamp_count_;
}

}  // namespace sf::music
