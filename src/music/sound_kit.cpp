// The sound kit. See sound_kit.h for the model and the thread rules, kit_output.h for the
// output modes.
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

// 64 << 20 is 67,108,864 bytes. A module of exactly that size still passes, because loadModule
// refuses what is greater.
constexpr int64_t kMaxModuleBytes = 64 << 20;  // a module entry larger than this is refused
// Must match the 157-byte header array loadModule fills, since it bounds the copy into that array.
constexpr size_t kHeaderSize = 157;
// This value means "not chosen", both in the caller's port and in a descriptor's default.
// kDriversChoice does the same for irq and dma.
constexpr uint16_t kDriversChoicePort = 0xFFFF;
constexpr uint8_t kDriversChoice = 255;

// Upper case applies to the digits, not to the suffix: 0x2A0 gives "2A0h".
std::string hex(unsigned v) {
  std::ostringstream s;
  s << std::hex << std::uppercase << v << 'h';
  return s.str();
}

// An entry's size as its directory record gives it; below 0 (a file of its own) the data runs
// to the end of the file.
int64_t entrySize(int32_t offset, int32_t size, int64_t file_size) {
  // With offset 1000, size -1 and a file of 5000 bytes this gives 4000. An offset past the end
  // gives a negative size, which the callers have to catch.
  return size >= 0 ? size : file_size - offset;
}

// The output mode for the device's output into `sink` (nullptr: none).
std::unique_ptr<KitOutput> chooseOutput(KitMixer& mixer, const DeviceProfile& device,
                                        MusicCacheShelf& shelf, machine::AudioSink* sink) {
  if (sink != nullptr) {
    // Asked before pulls(), so a sink that has its own player gets PlayerOutput whatever pulls()
    // would say.
    if (machine::ModulePlayer* player = sink->modulePlayer())
      return std::make_unique<PlayerOutput>(mixer, device, *sink, *player);
    if (sink->pulls()) return std::make_unique<PulledOutput>(mixer, device, shelf, *sink);
  }
  // Also the choice for no sink at all, so the result is never null and output_ can be called
  // without a check.
  return std::make_unique<VirtualTimeOutput>(mixer, device, shelf, sink);
}

}  // namespace

// The kit starts with an output for the generic device and no sink, so calls made before a driver
// is loaded have something to act on.
SoundKit::SoundKit() : output_(chooseOutput(mixer_, GenericDevice(), shelf_, nullptr)) {}
SoundKit::~SoundKit() = default;

SoundKit& Kit() {
  static SoundKit kit;
  return kit;
}

// Keeps the text in error_ and hands the status back, so a caller can record and return in one
// statement. The next loadDriver, loadModule or startOutput clears the text.
uint16_t SoundKit::fail(uint16_t status, std::string text) {
  error_ = std::move(text);
  return status;
}

// --- The driver ------------------------------------------------------------------------------

uint16_t SoundKit::loadDriver(const std::string& path, int32_t offset, int32_t entry_size,
                              uint16_t& port, uint8_t& irq, uint8_t& dma) {
  // The old driver goes before the new one is read, so a load that fails below leaves the kit with
  // no driver.
  if (device_ != nullptr) freeDriver();
  error_.clear();
  if (offset < 0) return fail(kStatusFileNotFound, "sound driver: no driver entry in " + path);
  std::vector<uint8_t> bytes(kMaxDescriptorSize);
  int64_t size = 0;
  try {
    ArcFile file(path);
    size = entrySize(offset, entry_size, file.size());
    // For an entry that runs to the end of the file, offset + size equals the file size by
    // construction, so there the first test alone catches a bad offset.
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
  // The caller's own value wins, then the descriptor's default, then the generic device's. The
  // result is written back through the reference: 0xFFFF with a descriptor default of 0x220
  // returns 0x220.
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
  // The members change only once the sink has opened, so a refused format leaves device_ null.
  // With no sink the load still succeeds.
  sink_ = sink;
  device_ = d.device;
  mixer_.setDevice(device_);
  output_ = chooseOutput(mixer_, *device_, shelf_, sink_);
  // Each output is a new object, so the cache setting kept in the kit has to be passed on again.
  output_->allowCache(music_cache_);
  return kStatusOk;
}

// The order matters: the output stops and the sink's player lets go of its module while the sink
// is still open, and the pointers are cleared last. Does nothing when no driver is loaded.
void SoundKit::freeDriver() {
  if (device_ == nullptr) return;
  if (output_running_) stopOutput();
  output_->driverFreed();  // a module in the sink's own player goes; one in the mixer stays
  if (SinkLive(sink_)) sink_->close();
  sink_ = nullptr;
  device_ = nullptr;
  mixer_.setDevice(nullptr);
}

// --- The module ------------------------------------------------------------------------------

uint16_t SoundKit::loadModule(ArcFile& file, int32_t offset, int32_t entry_size,
                              std::array<uint8_t, 157>& header) {
  error_.clear();
  if (device_ == nullptr)
    return fail(kStatusNoDriver, "sound kit: a module load with no driver loaded");
  // The old module goes before the new entry is checked, so every failure from here on leaves none
  // loaded. A call without a driver returned above and left it alone.
  unloadModule();
  if (offset < 0) return fail(kStatusFileNotFound, "sound kit: no module entry in " + file.path());

  const int64_t size = entrySize(offset, entry_size, file.size());
  // A negative size must be caught by itself: offset 5000 in a file of 4000 bytes gives -1000,
  // whose sum with the offset is 4000 and would pass the second test.
  if (size < 0 || offset + size > file.size())
    return fail(kStatusReadPastEnd, "sound kit: the module at " + std::to_string(offset) +
                                        " runs past the end of " + file.path());
  // Tested before the buffer is allocated, so a wrong size in a directory record cannot ask for
  // gigabytes.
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
  // Cleared first because the module may be shorter than the header: 100 bytes of data leave 57
  // zeros behind them. The failures above return with the caller's header unchanged.
  header.fill(0);
  std::copy_n(data.begin(), std::min(data.size(), kHeaderSize), header.begin());
  order_rows_ = ReadOrderRows(data);

  const std::string why = output_->loadModule(data, {file.path(), offset, size});
  if (!why.empty()) return fail(kStatusBadModule, "sound kit: " + why);
  // Kept for checkpoints, which share these bytes instead of copying them, hence the const.
  module_bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  return kStatusOk;
}

bool SoundKit::hasPosition(uint8_t order, uint8_t row) const {
  // moduleLoaded() is needed because order_rows_ outlives unloadModule(). With rows {64, 32},
  // order 1 row 31 exists, while order 1 row 32 and order 2 do not.
  return moduleLoaded() && order < order_rows_.size() && row < order_rows_[order];
}

void SoundKit::unloadModule() {
  output_->unloadModule();
  // Drops the kit's share alone; a saved State that holds the module keeps the bytes alive.
  module_bytes_.reset();
}

bool SoundKit::moduleLoaded() const { return output_->moduleLoaded(); }

// --- Output and playback ---------------------------------------------------------------------

uint16_t SoundKit::startOutput(uint8_t channels) {
  (void)channels;  // the player mixes every channel the module has
  error_.clear();
  if (device_ == nullptr)
    return fail(kStatusNoDriver, "sound kit: output started with no driver loaded");
  // A second start is a success without effect, so output_->start() is not called twice in a row.
  if (output_running_) return kStatusOk;
  output_running_ = true;
  output_->start();
  return kStatusOk;
}

void SoundKit::stopOutput() {
  if (!output_running_) return;
  output_->stop(true);
  output_running_ = false;
}

void SoundKit::startMusic() { output_->moveTo(0, true); }

// Passing false moves without starting: PlayerOutput plays on from the new order if the music was
// playing, and otherwise just moves the position.
void SoundKit::jumpToOrder(uint8_t order) { output_->moveTo(order, false); }

void SoundKit::stopMusic() { output_->stopMusic(); }

// The module is unloaded before freeDriver() closes the sink, since PlayerOutput tells its player
// to unload only while the sink is live.
void SoundKit::shutdown() {
  // Music rendered ahead reaches the sink now; should that write fail, everything is still
  // stopped and freed before the failure goes on.
  std::exception_ptr failed;
  try {
    stopMusic();
  } catch (...) {
    failed = std::current_exception();
  }
  if (output_running_) {
    output_->stop(false);
    // Cleared here so that freeDriver() below does not stop the output a second time.
    output_running_ = false;
  }
  unloadModule();
  freeDriver();
  if (failed) std::rethrow_exception(failed);
}

Position SoundKit::position() { return output_->position(); }

// --- Checkpoints -----------------------------------------------------------------------------

bool SoundKit::saveState(State& out) const {
  // Resetting first leaves device null for a kit without a driver, which restoreState takes as
  // nothing to restore. After a false return the contents are not a usable checkpoint.
  out = State{};
  if (device_ == nullptr) return !output_->moduleLoaded();  // a module without a driver: none
  if (!output_->save(out.output)) return false;
  out.device = device_;
  if (output_->moduleLoaded()) {
    // Without its bytes a loaded module could not be loaded again, so no checkpoint is made.
    if (module_bytes_ == nullptr) return false;
    out.module = module_bytes_;
    out.order_rows = order_rows_;
  }
  out.output_running = output_running_;
  out.notes = mixer_.notes();
  out.error = error_;
  return true;
}

bool SoundKit::restoreState(const State& s) {
  if (s.device == nullptr) return true;
  // Whatever is loaded now is stopped and freed first, as its sink is about to be opened again.
  if (device_ != nullptr || output_->moduleLoaded()) shutdown();
  machine::AudioSink* sink = machine::machine().host().audio();
  if (sink != nullptr) {
    const machine::AudioFormat format{s.device->rate, s.device->channels, s.device->bits};
    std::string why;
    if (!sink->open(format, why))
      return fail(kStatusOutputFailed, "sound driver: cannot open the audio output for the " +
                                           std::string(s.device->name) + ": " + why),
             false;
  }
  sink_ = sink;
  device_ = s.device;
  mixer_.setDevice(device_);
  output_ = chooseOutput(mixer_, *device_, shelf_, sink_);
  output_->allowCache(music_cache_);
  if (s.module != nullptr) {
    const std::string why = output_->reloadModule(
        *s.module, {"the checkpoint", 0, static_cast<int64_t>(s.module->size())});
    // The comma drops the status and returns false, while fail() still records the text. The
    // driver set above stays loaded.
    if (!why.empty()) return fail(kStatusBadModule, "sound kit: " + why), false;
    module_bytes_ = s.module;
    order_rows_ = s.order_rows;
  }
  output_running_ = s.output_running;
  // Has to follow the module's reload: PlayerOutput::restore returns at once when no module is
  // loaded.
  output_->restore(s.output, s.output_running);
  mixer_.setNotes(s.notes);
  // Where the sink's own player holds the module, the mixer has none and keeps only whether
  // the music plays.
  if (s.module != nullptr && sink_ != nullptr && sink_->modulePlayer() != nullptr)
    mixer_.setPlaying(s.notes.playing);
  // Set last, so the saved text replaces anything recorded on the way here.
  error_ = s.error;
  return true;
}

}  // namespace sf::music
