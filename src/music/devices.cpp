// The device table and the driver descriptor format. See devices.h.
#include "music/devices.h"

#include <algorithm>
#include <cstring>

namespace sf::music {

namespace {

// Looks devices up by id and turns a profile into descriptor bytes and back. EncodeDescriptor and
// ParseDescriptor share one byte layout, so a change to an offset in one needs the same change in
// the other. The parser works from front to back, magic, header, then name, and checks the length
// before it reads each part. kGeneric stands in wherever no table row matches, and its address is
// what marks an entry as unrecognised.
constexpr DeviceProfile kGeneric = {
    DeviceId::kUnknown, "", "", "16-bit stereo output", 44100, 2, 16, 2, 0x220, 7, 1};

}  // namespace

std::span<const DeviceProfile> Devices() { return kDevices; }

const DeviceProfile& GenericDevice() { return kGeneric; }

const DeviceProfile& DeviceById(uint8_t id) {
  for (const DeviceProfile& d : kDevices)
    if (static_cast<uint8_t>(d.id) == id) return d;
  return kGeneric;
}

std::vector<uint8_t> EncodeDescriptor(const DeviceProfile& device) {
  // A name over kMaxDeviceName is cut, which keeps the length within its one byte and within the
  // limit ParseDescriptor accepts.
  const size_t n = std::min(std::strlen(device.name), kMaxDeviceName);
  std::vector<uint8_t> out(kDescriptorHeaderSize + n);
  std::memcpy(out.data(), kDescriptorMagic, kDescriptorMagicSize);
  out[6] = static_cast<uint8_t>(device.id);
  out[7] = static_cast<uint8_t>(device.default_port & 0xFF);
  out[8] = static_cast<uint8_t>(device.default_port >> 8);
  out[9] = device.default_irq;
  out[10] = device.default_dma;
  out[11] = static_cast<uint8_t>(n);
  std::memcpy(out.data() + kDescriptorHeaderSize, device.name, n);
  return out;
}

ParsedDescriptor ParseDescriptor(std::span<const uint8_t> bytes) {
  ParsedDescriptor r;
  r.device = &kGeneric;
  r.default_port = kGeneric.default_port;
  r.default_irq = kGeneric.default_irq;
  r.default_dma = kGeneric.default_dma;
  // The magic's first five bytes mark one of ours; the sixth is the format's version.
  constexpr size_t kFamily = kDescriptorMagicSize - 1;
  // Failures leave with no device and an empty name, since the name is stored only after the last
  // check; port, IRQ and DMA keep the generic values.
  auto fail = [&r](ParsedDescriptor::Kind kind, std::string problem) {
    r.kind = kind;
    r.device = nullptr;
    r.problem = std::move(problem);
    return r;
  };
  // An entry that ends before the magic does, matching it as far as it goes, is one of ours
  // cut short (an empty entry too), not a driver of another make.
  if (bytes.size() < kFamily &&
      (bytes.empty() || std::memcmp(bytes.data(), kDescriptorMagic, bytes.size()) == 0))
    return fail(ParsedDescriptor::Kind::kTruncated, "the descriptor ends inside its magic");
  // A short entry gets here only if it differs from the magic: "SFM" was reported as truncated
  // above, while "SFX" counts as another make.
  if (bytes.size() < kFamily || std::memcmp(bytes.data(), kDescriptorMagic, kFamily) != 0)
    return r;  // a driver of some other make
  if (bytes.size() < kDescriptorMagicSize)
    return fail(ParsedDescriptor::Kind::kTruncated, "the descriptor ends inside its magic");
  if (bytes[kFamily] != static_cast<uint8_t>(kDescriptorMagic[kFamily]))
    return fail(
        ParsedDescriptor::Kind::kBad,
        "descriptor version " + std::to_string(bytes[kFamily]) + " is not one the kit reads");
  if (bytes.size() < kDescriptorHeaderSize)
    return fail(ParsedDescriptor::Kind::kTruncated, "the descriptor ends inside its header");
  const size_t n = bytes[11];
  // The length is judged before the entry's size, so a length of 200 is a bad descriptor even when
  // the entry is also too short to hold it.
  if (n == 0 || n > kMaxDeviceName)
    return fail(ParsedDescriptor::Kind::kBad, "device name length " + std::to_string(n) +
                                                  " is outside 1.." +
                                                  std::to_string(kMaxDeviceName));
  if (bytes.size() < kDescriptorHeaderSize + n)
    return fail(ParsedDescriptor::Kind::kTruncated, "the descriptor ends inside its name");
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[kDescriptorHeaderSize + i];
    if (c < 0x20 || c > 0x7E)
      return fail(ParsedDescriptor::Kind::kBad, "the device name is not printable text");
  }
  r.name.assign(reinterpret_cast<const char*>(bytes.data()) + kDescriptorHeaderSize, n);
  r.device = &DeviceById(bytes[6]);
  // Low byte first: 88h then 03h gives 388h.
  r.default_port = static_cast<uint16_t>(bytes[7] | (bytes[8] << 8));
  r.default_irq = bytes[9];
  r.default_dma = bytes[10];
  // Comparing addresses works because DeviceById returns kGeneric itself for an unknown id. Such
  // an entry still keeps the name, port, IRQ and DMA read from its own bytes.
  r.kind = r.device == &kGeneric ? ParsedDescriptor::Kind::kUnrecognised
                                 : ParsedDescriptor::Kind::kDevice;
  return r;
}

}  // namespace sf::music
