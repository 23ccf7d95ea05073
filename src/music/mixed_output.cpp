// The outputs where the kit renders the music itself: the module in the kit's mixer, rendered
// in virtual time on the show's thread or pulled by the sink's audio thread in real time. See
// kit_output.h for the modes and the thread rules.
#include <algorithm>
#include <exception>

#include "archive/archive.h"
#include "machine/machine.h"
#include "music/kit_output.h"

namespace sf::music {

namespace {

constexpr size_t kChunkFrames = 1024;  // virtual time: frames rendered per piece
constexpr size_t kStampFrames = 128;   // real time: frames between position notes

}  // namespace

bool SinkLive(const machine::AudioSink* sink) {
  machine::Machine* m = machine::currentMachine();
  return sink != nullptr && m != nullptr && m->host().audio() == sink;
}

// --- The module in the mixer -----------------------------------------------------------------

std::string MixedOutput::loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
  std::unique_ptr<ModuleRenderer> m;
  try {
    m = MakeModuleRenderer(data, device_.interpolation);
  } catch (const std::exception& e) {
    return "the module in " + entrylabel(place.path, place.offset, place.size) +
           " cannot be played: " + e.what();
  }
  mixer_.setModule(std::move(m));
  return {};
}

void MixedOutput::unloadModule() {
  // Destroyed here, outside the mixer's lock.
  std::unique_ptr<ModuleRenderer> gone = mixer_.takeModule();
  // The next module starts from its beginning: no position of this one may be reported for it.
  forgetPositions();
}

// --- Virtual time ----------------------------------------------------------------------------

bool VirtualTimeOutput::handlerMachineLive() const {
  return handler_machine_ != nullptr && handler_machine_ == machine::currentMachine();
}

VirtualTimeOutput::~VirtualTimeOutput() { settle(false); }

std::string VirtualTimeOutput::loadModule(const std::vector<uint8_t>& data,
                                          const ModulePlace& place) {
  settle(handlerMachineLive());
  std::string why = MixedOutput::loadModule(data, place);
  module_untouched_ = why.empty();
  module_bytes_ = why.empty() ? data : std::vector<uint8_t>{};
  return why;
}

void VirtualTimeOutput::unloadModule() {
  settle(handlerMachineLive());
  module_bytes_.clear();
  module_untouched_ = false;
  MixedOutput::unloadModule();
}

void VirtualTimeOutput::moveTo(uint8_t order, bool start) {
  settle(handlerMachineLive());
  // The song's start on a module that has not played yet, with the output running and a sink
  // that takes its samples late (or none): the rendering can go ahead. A move anywhere else stays
  // here: the song after it depends on what the module played before.
  const bool ahead = start && order == 0 && module_untouched_ && handlerMachineLive() &&
                     ahead_allowed_ && !mixer_.playing() &&
                     (sink_ == nullptr || !sink_->writesInTime());
  module_untouched_ = false;
  mixer_.moveTo(order, start);
  if (!ahead) return;
  std::unique_ptr<ModuleRenderer> module = mixer_.lendModule();
  if (module == nullptr) return;
  const int interpolation = device_.interpolation;
  RenderAhead::MakeRenderer make = [bytes = module_bytes_] {
    std::unique_ptr<ModuleRenderer> r = MakeModuleRenderer(bytes, 1);
    r->setPosition(0, 0);
    return r;
  };
  try {
    ahead_ = std::make_unique<RenderAhead>(
        std::move(module), std::move(make),
        RenderAhead::Format{device_.rate, device_.channels, device_.bits});
  } catch (const std::exception&) {
    // No second renderer or no thread: render here, on a renderer as untouched as the one
    // that went (none if even that cannot be made: silence).
    try {
      mixer_.returnModule(MakeModuleRenderer(module_bytes_, interpolation), mixer_.rendered(),
                          true);
      mixer_.moveTo(order, start);
    } catch (const std::exception&) {
      mixer_.returnModule(nullptr, mixer_.rendered(), false);
    }
  }
}

void VirtualTimeOutput::stopMusic() {
  settle(handlerMachineLive());
  MixedOutput::stopMusic();
}

void VirtualTimeOutput::settle(bool write) {
  if (ahead_ == nullptr) return;
  std::unique_ptr<RenderAhead> ahead = std::move(ahead_);
  const auto out = [this, write](const int16_t* samples, size_t frames) {
    if (write && sink_ != nullptr) sink_->write(samples, frames);
  };
  try {
    ahead->drain(out);
  } catch (...) {
    // A failed write: the module still comes back, then the failure goes on.
    mixer_.returnModule(ahead->finish(), ahead->position(), ahead->playing());
    throw;
  }
  mixer_.returnModule(ahead->finish(), ahead->position(), ahead->playing());
}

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
    settle(true);
    handler_machine_->setSoundHandler({});
  } else {
    settle(false);
  }
  handler_machine_ = nullptr;
}

void VirtualTimeOutput::renderUpTo(int64_t now_ns) {
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(now_ns - output_start_ns_) *
                                           device_.rate / 1'000'000'000);
  if (ahead_ != nullptr) {
    // The same pieces, rendered on the threads; what they have finished goes to the sink.
    while (frames_pushed_ < due) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(due - frames_pushed_, kChunkFrames));
      const RenderAhead::Reached reached = ahead_->queuePiece(n);
      frames_pushed_ += static_cast<int64_t>(n);
      mixer_.noteRendered(reached.position, reached.playing);
      if (reached.playing && mixer_.noteOrder(reached.position.order)) {
        handler_machine_->event(
            machine::ShowEvent::music(reached.position.order, reached.position.row));
      }
    }
    if (sink_ != nullptr)
      ahead_->takeRendered([this](const int16_t* s, size_t n) { sink_->write(s, n); });
    else
      ahead_->takeRendered([](const int16_t*, size_t) {});
    return;
  }
  while (frames_pushed_ < due) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(due - frames_pushed_, kChunkFrames));
    const KitMixer::Reached reached = mixer_.render(scratch_.data(), n);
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

void PulledOutput::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_rendered_ = 0;
    stamp_first_ = stamp_count_ = 0;
    heard_ = mixer_.rendered();
  }
  running_ = started_ = true;
  sink_.start(this);
}

void PulledOutput::stop(bool finish) {
  (void)finish;  // what is due is what the sink has asked for
  if (SinkLive(&sink_)) sink_.stop();
  running_ = false;
}

Position PulledOutput::position() {
  if (!started_) return mixer_.rendered();
  if (!running_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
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
