// The sound devices the kit emulates and the driver descriptors that name them.
//
// A driver entry of the archive ("gus.mse", "sb16.mse", ...) is a small descriptor of our
// own, little-endian:
//
//   offset  size  field
//   0       6     magic "SFMSE1"
//   6       1     device id (DeviceId)
//   7       2     default base port
//   9       1     default IRQ
//   10      1     default DMA channel
//   11      1     name length n, 1..kMaxDeviceName
//   12      n     the device's name, printable ASCII
//
// The device table below is the one place the devices are written: the setup screen's device
// column, --sound's names and help, the data set's driver entries and the README's device
// table all come from it.
//
// The device id chooses the output the kit renders: rate, channels, bits and interpolation.
// An entry without the magic (a driver of some other make) or with a device id we do not know
// is not recognised and gets the generic 16-bit stereo output; an entry that carries the magic
// but is malformed is a bad descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sf::music {

enum class DeviceId : uint8_t {
  kUnknown = 0,  // not in a descriptor: what an unrecognised entry gets
  kGravisUltrasound = 1,
  kSoundBlaster1 = 2,
  kSoundBlaster2 = 3,
  kSoundBlasterPro = 4,
  kSoundBlaster16 = 5,
  kProAudioSpectrum = 6,
};

// What a device sounds like and where it sits by default.
struct DeviceProfile {
  DeviceId id;
  const char* option;     // its name for --sound ("" for the generic output)
  const char* entry;      // the archive entry of its driver ("" for the generic output)
  const char* name;       // as the descriptor and the setup screen name it
  int rate;               // output frames per second
  int channels;           // 1 mono, 2 stereo
  int bits;               // 8 or 16
  int interpolation;      // libopenmpt interpolation filter taps: 1 none, 2 linear, 4 cubic
  uint16_t default_port;  // what "driver's choice" (FFFFh / 255) turns into
  uint8_t default_irq;
  uint8_t default_dma;
};

constexpr char kDescriptorMagic[] = "SFMSE1";  // six bytes, no terminator in the entry
constexpr size_t kDescriptorMagicSize = 6;
constexpr size_t kDescriptorHeaderSize = 12;  // everything before the name
constexpr size_t kMaxDeviceName = 64;
constexpr size_t kMaxDescriptorSize = kDescriptorHeaderSize + kMaxDeviceName;

// The six devices of the setup screen, in its order (the data set's driver entries follow
// it too). Interpolation: the Ultrasound mixes in hardware with interpolation (cubic here);
// the Sound Blasters mix in software at their bit depth without any, as a mixer of their day
// did; the 16-bit cards mix linearly.
inline constexpr std::array<DeviceProfile, 6> kDevices = {{
    {DeviceId::kGravisUltrasound, "gus", "gus.mse", "Gravis Ultrasound", 44100, 2, 16, 4, 0x240, 11,
     1},
    {DeviceId::kSoundBlaster1, "sb1x", "sb1x.mse", "Sound Blaster 1.x", 22050, 1, 8, 1, 0x220, 7,
     1},
    {DeviceId::kSoundBlaster2, "sb2x", "sb2x.mse", "Sound Blaster 2.x", 44100, 1, 8, 1, 0x220, 7,
     1},
    {DeviceId::kSoundBlasterPro, "sbpro", "sbpro.mse", "Sound Blaster Pro", 22050, 2, 8, 1, 0x220,
     7, 1},
    {DeviceId::kSoundBlaster16, "sb16", "sb16.mse", "Sound Blaster 16", 44100, 2, 16, 2, 0x220, 5,
     1},
    {DeviceId::kProAudioSpectrum, "pas", "pas.mse", "Pro Audio Spectrum", 44100, 2, 16, 2, 0x388,
     10, 3},
}};

std::span<const DeviceProfile> Devices();
// The output of a driver entry the kit does not recognise: 44.1 kHz 16-bit stereo.
const DeviceProfile& GenericDevice();
// The profile of a device id; the generic one for an id we do not know.
const DeviceProfile& DeviceById(uint8_t id);

// The descriptor bytes of a device (the driver entry mkassets writes).
std::vector<uint8_t> EncodeDescriptor(const DeviceProfile& device);

// What reading a driver entry gave.
struct ParsedDescriptor {
  enum class Kind {
    kDevice,        // a descriptor of a device we know
    kUnrecognised,  // no magic, or an unknown device id: the generic output
    kBad,           // the magic with a malformed body
    kTruncated,     // the magic, but the entry ends inside the descriptor
  };
  Kind kind = Kind::kUnrecognised;
  const DeviceProfile* device = nullptr;  // the output to emulate (kDevice, kUnrecognised)
  std::string name;                       // the name the descriptor gives, if any
  uint16_t default_port = 0;              // the driver's choices: from the descriptor, or
  uint8_t default_irq = 0;                // the generic output's for an entry without one
  uint8_t default_dma = 0;
  std::string problem;  // for kBad and kTruncated: what is wrong
};

// Reads the descriptor from the bytes at the entry's offset (at most kMaxDescriptorSize are
// looked at; fewer when the file ends first).
ParsedDescriptor ParseDescriptor(std::span<const uint8_t> bytes);

}  // namespace sf::music
