// Sound-driver entries: the descriptor parser, and the kit's driver load of the entry with its
// size from the directory.
#include "fuzz_support.h"
#include "music/devices.h"
#include "music/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  music::ParseDescriptor(std::span<const uint8_t>(data, size));
  fuzz::FuzzMachine m;
  const std::string path =
      fuzz::OpenArchive({{"d.mse", fuzz::Bytes(data, data + size)},
                         {"next", music::EncodeDescriptor(music::Devices()[0])}});
  fuzz::Documented([&] {
    const ArcEntry e = findentry("d.mse");
    uint16_t port = 0xFFFF;
    uint8_t irq = 255, dma = 255;
    LoadMSE(path, e.offs, 22, 1024, port, irq, dma, e.orgsize);
  });
  FreeMSE();
  ShutdownSoundKit();
  machine::dataFileOverride().clear();
  return 0;
}
