// The module renderer on libopenmpt.
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "music/module_renderer.h"

namespace sf::music {

namespace {

class OpenmptRenderer final : public ModuleRenderer {
 public:
  OpenmptRenderer(const std::vector<uint8_t>& data, int interpolation) : module_(data, log_) {
    module_.set_repeat_count(-1);          // the song loops by its own position jump, for ever
    module_.ctl_set_integer("dither", 0);  // the player's dither is random: runs would differ
    module_.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, interpolation);
  }
  void setPosition(uint8_t order, uint8_t row) override {
    module_.set_position_order_row(order, row);
  }
  Position position() const override {
    return {static_cast<uint8_t>(module_.get_current_order()),
            static_cast<uint8_t>(module_.get_current_row())};
  }
  size_t read(int rate, int channels, size_t frames, int16_t* out) override {
    return channels == 1 ? module_.read(rate, frames, out)
                         : module_.read_interleaved_stereo(rate, frames, out);
  }

 private:
  std::ostringstream log_;  // the player's messages; kept out of the console
  openmpt::module module_;
};

}  // namespace

std::unique_ptr<ModuleRenderer> MakeModuleRenderer(const std::vector<uint8_t>& module,
                                                   int interpolation) {
  return std::make_unique<OpenmptRenderer>(module, interpolation);
}

}  // namespace sf::music
