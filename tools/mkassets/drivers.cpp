// The sound-driver entries. See drivers.h.
#include "drivers.h"

#include "asset_error.h"
#include "music/devices.h"

namespace sf::assets {

// The first device whose entry equals name supplies the descriptor; the context is unused, as the
// device table alone decides it.
std::vector<uint8_t> MakeDriverEntry(BuildContext&, const std::string& name) {
  for (const music::DeviceProfile& d : music::Devices())
    if (name == d.entry) return music::EncodeDescriptor(d);
  throw AssetError("no sound device has the driver entry " + name);
}

}  // namespace sf::assets
