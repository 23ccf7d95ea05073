// The sound kit. See sound_kit.h for the model and the thread rules.
#include "music/sound_kit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>

#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "music/gdm_extent.h"
#include "music/gdm_layout.h"
#include "music/kit_status.h"

namespace sf::music {

namespace {

constexpr size_t kChunkFrames = 1024;          // virtual time: frames rendered per piece
constexpr size_t kStampFrames = 128;           // real time: frames between position notes
constexpr int64_t kMaxModuleBytes = 64 << 20;  // a module entry larger than this is refused
constexpr size_t kHeaderSize = 157;
constexpr uint16_t kDriversChoicePort = 0xFFFF;
constexpr uint8_t kDriversChoice = 255;

std::string hex(unsigned v) {
  std::ostringstream s;
  s << std::hex << std::uppercase << v << 'h';
  return s.str();
}

// An entry's size as its directory record gives it; below 0 (a file of its own) the data runs
// to the end of the file.
int64_t entrySize(int32_t offset, int32_t size, int64_t file_size) {
  return size >= 0 ? size : file_size - offset;
}

// 16-bit samples to the nearest 8-bit level, kept in the high byte.
void quantiseTo8Bits(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int level = std::clamp((samples[i] + 128) >> 8, -128, 127);
    samples[i] = static_cast<int16_t>(level * 256);
  }
}

}  // namespace

SoundKit::SoundKit() = default;
SoundKit::~SoundKit() = default;

SoundKit& Kit() {
  static SoundKit kit;
  return kit;
}

uint16_t SoundKit::fail(uint16_t status, std::string text) {
  error_ = std::move(text);
  return status;
}

bool SoundKit::handlerMachineLive() const {
  return handler_machine_ != nullptr && handler_machine_ == machine::currentMachine();
}

bool SoundKit::sinkLive() const {
  machine::Machine* m = machine::currentMachine();
  return sink_ != nullptr && m != nullptr && m->host().audio() == sink_;
}

// --- The driver ------------------------------------------------------------------------------

uint16_t SoundKit::loadDriver(const std::string& path, int32_t offset, int32_t entry_size,
                              uint16_t& port, uint8_t& irq, uint8_t& dma) {
  if (device_ != nullptr) freeDriver();
  error_.clear();
  if (offset < 0) return fail(kStatusFileNotFound, "sound driver: no driver entry in " + path);
  std::vector<uint8_t> bytes(kMaxDescriptorSize);
  int64_t size = 0;
  try {
    ArcFile file(path);
    size = entrySize(offset, entry_size, file.size());
    if (offset >= file.size() || offset + size > file.size())
      return fail(kStatusReadPastEnd, "sound driver: the entry at " + std::to_string(offset) +
                                          " lies past the end of " + path);
    file.seek(offset);
    // Never more than the entry's own bytes: what follows belongs to the next entry.
    const int64_t want = std::min<int64_t>(size, static_cast<int64_t>(bytes.size()));
    bytes.resize(static_cast<size_t>(want));
    file.read(bytes.data(), bytes.size());
  } catch (const RuntimeError& e) {
    return fail(static_cast<uint16_t>(e.code()), std::string("sound driver: ") + e.what());
  }
  const ParsedDescriptor d = ParseDescriptor(bytes);
  if (d.kind == ParsedDescriptor::Kind::kBad)
    return fail(kStatusBadDescriptor, "sound driver: bad descriptor in " +
                                          entrylabel(path, offset, size) + ": " + d.problem);
  if (d.kind == ParsedDescriptor::Kind::kTruncated)
    return fail(kStatusReadPastEnd,
                "sound driver: " + entrylabel(path, offset, size) + " is truncated: " + d.problem);

  const DeviceProfile& generic = GenericDevice();
  if (port == kDriversChoicePort)
    port = d.default_port != kDriversChoicePort ? d.default_port : generic.default_port;
  if (irq == kDriversChoice)
    irq = d.default_irq != kDriversChoice ? d.default_irq : generic.default_irq;
  if (dma == kDriversChoice)
    dma = d.default_dma != kDriversChoice ? d.default_dma : generic.default_dma;

  machine::AudioSink* sink = machine::machine().host().audio();
  if (sink != nullptr) {
    const machine::AudioFormat format{d.device->rate, d.device->channels, d.device->bits};
    std::string why;
    if (!sink->open(format, why))
      return fail(kStatusOutputFailed, "sound driver: cannot open the audio output for the " +
                                           std::string(d.device->name) + " at " + hex(port) + ": " +
                                           why);
  }
  sink_ = sink;
  player_ = sink != nullptr ? sink->modulePlayer() : nullptr;
  device_ = d.device;
  return kStatusOk;
}

void SoundKit::freeDriver() {
  if (device_ == nullptr) return;
  if (output_running_) stopOutput();
  if (player_module_) unloadModule();  // the module lives in the sink's player
  if (sinkLive()) sink_->close();
  sink_ = nullptr;
  player_ = nullptr;
  device_ = nullptr;
}

// --- The module ------------------------------------------------------------------------------

uint16_t SoundKit::loadModule(ArcFile& file, int32_t offset, int32_t entry_size,
                              std::array<uint8_t, 157>& header) {
  error_.clear();
  if (device_ == nullptr)
    return fail(kStatusNoDriver, "sound kit: a module load with no driver loaded");
  unloadModule();
  if (offset < 0) return fail(kStatusFileNotFound, "sound kit: no module entry in " + file.path());

  const int64_t size = entrySize(offset, entry_size, file.size());
  if (size < 0 || offset + size > file.size())
    return fail(kStatusReadPastEnd, "sound kit: the module at " + std::to_string(offset) +
                                        " runs past the end of " + file.path());
  if (size > kMaxModuleBytes)
    return fail(kStatusBadModule, "sound kit: the module at " + std::to_string(offset) + " of " +
                                      file.path() + " is too large (" + std::to_string(size) +
                                      " bytes)");
  std::vector<uint8_t> data(static_cast<size_t>(size));
  try {
    file.seek(offset);
    file.read(data.data(), data.size());
  } catch (const RuntimeError& e) {
    return fail(static_cast<uint16_t>(e.code()), std::string("sound kit: ") + e.what());
  }
  // The player would play a module cut short as far as it goes.
  if (const int64_t needed = GdmExtent(data); needed > size)
    return fail(kStatusReadPastEnd, "sound kit: " + entrylabel(file.path(), offset, size) +
                                        " is truncated: it holds " + std::to_string(size) +
                                        " bytes, the module needs " + std::to_string(needed));
  header.fill(0);
  std::copy_n(data.begin(), std::min(data.size(), kHeaderSize), header.begin());
  order_rows_ = ReadOrderRows(data);

  if (player_ != nullptr) {
    std::string why;
    if (!player_->load(data, device_->interpolation, why))
      return fail(kStatusBadModule, "sound kit: the module at " + std::to_string(offset) + " of " +
                                        file.path() + " cannot be played: " + why);
    player_module_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
    return kStatusOk;
  }
  std::unique_ptr<ModuleRenderer> m;
  try {
    m = MakeModuleRenderer(data, device_->interpolation);
  } catch (const std::exception& e) {
    return fail(kStatusBadModule, "sound kit: the module in " +
                                      entrylabel(file.path(), offset, size) +
                                      " cannot be played: " + e.what());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  module_ = std::move(m);
  playing_ = false;
  return kStatusOk;
}

bool SoundKit::hasPosition(uint8_t order, uint8_t row) const {
  return moduleLoaded() && order < order_rows_.size() && row < order_rows_[order];
}

void SoundKit::unloadModule() {
  if (player_module_) {
    if (sinkLive()) player_->unload();
    player_module_ = false;
  }
  std::unique_ptr<ModuleRenderer> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone = std::move(module_);
    // The next module starts from its beginning: no position of this one may be reported for
    // it (a real-time output takes the position heard from here until its first note).
    rendered_ = heard_ = Position{};
    playing_ = false;
  }
}

bool SoundKit::moduleLoaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return module_ != nullptr || player_module_;
}

bool SoundKit::playing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playing_;
}

bool SoundKit::renderedPosition(Position& p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  p = rendered_;
  return playing_;
}

// --- Output and playback ---------------------------------------------------------------------

uint16_t SoundKit::startOutput(uint8_t channels) {
  (void)channels;  // the player mixes every channel the module has
  error_.clear();
  if (device_ == nullptr)
    return fail(kStatusNoDriver, "sound kit: output started with no driver loaded");
  if (output_running_) return kStatusOk;
  if (player_ != nullptr) {  // the sink's player makes the sound: nothing to render here
    pulling_ = false;
    output_running_ = true;
    return kStatusOk;
  }
  pulling_ = sink_ != nullptr && sink_->pulls();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_rendered_ = 0;
    stamp_first_ = stamp_count_ = 0;
    heard_ = rendered_;
  }
  output_running_ = true;
  if (pulling_) {
    sink_->start(this);
  } else {
    handler_machine_ = &machine::machine();
    output_start_ns_ = handler_machine_->now();
    frames_pushed_ = 0;
    scratch_.resize(kChunkFrames * static_cast<size_t>(device_->channels));
    handler_machine_->setSoundHandler([this](int64_t now_ns) { renderUpTo(now_ns); });
  }
  return kStatusOk;
}

void SoundKit::stopOutput() {
  if (!output_running_) return;
  if (player_ != nullptr) {
    if (player_module_ && playing() && sinkLive()) player_->stop();  // the mixing ends
  } else if (pulling_) {
    if (sinkLive()) sink_->stop();
  } else if (handlerMachineLive()) {
    renderUpTo(handler_machine_->now());
    handler_machine_->setSoundHandler({});
  }
  handler_machine_ = nullptr;
  output_running_ = false;
}

void SoundKit::startMusic() {
  if (player_module_) {
    player_->play(0);
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = true;
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (module_ == nullptr) return;
  module_->setPosition(0, 0);
  traced_order_ = -1;
  rendered_ = module_->position();
  playing_ = true;
}

void SoundKit::jumpToOrder(uint8_t order) {
  if (player_module_) {
    player_->jump(order);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (module_ == nullptr) return;
  module_->setPosition(order, 0);
  traced_order_ = -1;
  rendered_ = module_->position();
}

void SoundKit::stopMusic() {
  bool was_playing = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_playing = playing_;
    playing_ = false;
  }
  if (player_module_ && was_playing && sinkLive()) player_->stop();
}

void SoundKit::shutdown() {
  stopMusic();
  if (output_running_) {
    if (pulling_) {
      if (sinkLive()) sink_->stop();
    } else if (handlerMachineLive()) {
      handler_machine_->setSoundHandler({});
    }
    handler_machine_ = nullptr;
    output_running_ = false;
  }
  unloadModule();
  freeDriver();
}

Position SoundKit::position() {
  if (player_module_) {
    Position p;
    player_->heard(p.order, p.row);
    return p;
  }
  if (output_running_ && pulling_) {
    const int64_t heard = sink_->heardFrames();
    std::lock_guard<std::mutex> lock(mutex_);
    while (stamp_count_ > 0 && stamps_[stamp_first_].frame <= heard) {
      heard_ = stamps_[stamp_first_].position;
      stamp_first_ = (stamp_first_ + 1) % kStampCapacity;
      --stamp_count_;
    }
    return heard_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return pulling_ ? heard_ : rendered_;
}

// --- Rendering -------------------------------------------------------------------------------

void SoundKit::renderUpTo(int64_t now_ns) {
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(now_ns - output_start_ns_) *
                                           device_->rate / 1'000'000'000);
  while (frames_pushed_ < due) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(due - frames_pushed_, kChunkFrames));
    Position reached;
    bool playing = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      renderLocked(scratch_.data(), n);
      reached = rendered_;
      playing = playing_;
    }
    frames_pushed_ += static_cast<int64_t>(n);
    if (sink_ != nullptr) sink_->write(scratch_.data(), n);
    // The run trace notes every order change of the music (virtual time only).
    if (playing && reached.order != traced_order_) {
      traced_order_ = reached.order;
      handler_machine_->event(machine::ShowEvent::music(reached.order, reached.row));
    }
  }
}

void SoundKit::render(int16_t* out, size_t frames) {
  const size_t channels = device_ != nullptr ? static_cast<size_t>(device_->channels) : 2;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(frames - done, kStampFrames);
    renderLocked(out + done * channels, n);
    done += n;
    pushStampLocked({frames_rendered_, rendered_});
  }
}

void SoundKit::renderLocked(int16_t* out, size_t frames) {
  if (device_ == nullptr) return;
  const size_t channels = static_cast<size_t>(device_->channels);
  size_t got = 0;
  if (playing_ && module_ != nullptr) {
    try {
      got = module_->read(device_->rate, device_->channels, frames, out);
      rendered_ = module_->position();
    } catch (const std::exception&) {
      playing_ = false;  // the player failed: the rest is silence
      got = 0;
    }
    if (got < frames) playing_ = false;  // the song ended (or failed): the rest is silence
  }
  std::fill(out + got * channels, out + frames * channels, int16_t{0});
  if (device_->bits == 8) quantiseTo8Bits(out, got * channels);
  frames_rendered_ += static_cast<int64_t>(frames);
}

void SoundKit::pushStampLocked(const Stamp& s) {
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
