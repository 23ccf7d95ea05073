// The music module through the sound kit: loaded as the setup screen loads it (its size from
// the directory), then three seconds of virtual time rendered on the Sound Blaster 1.x, the
// position read as the show reads it, and a jump to an order.
#include "fuzz_support.h"
#include "music/devices.h"
#include "music/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::FuzzMachine m;
  const std::string path =
      fuzz::OpenArchive({{"sb1x.mse", music::EncodeDescriptor(music::Devices()[1])},
                         {"m.gdm", fuzz::Bytes(data, data + size)},
                         {"next", fuzz::Bytes(1024, 0x55)}});
  fuzz::Documented([&] {
    const ArcEntry driver = findentry("sb1x.mse");
    uint16_t port = 0xFFFF;
    uint8_t irq = 255, dma = 255;
    if (LoadMSE(path, driver.offs, 22, 1024, port, irq, dma, driver.orgsize) != 0) std::abort();
    const ArcEntry module = findentry("m.gdm");
    ArcFile file(path);
    uint16_t flags = 0;
    GDMHeader header;
    if (LoadGDM(file, module.offs, flags, header, module.orgsize) != 0) return;
    StartOutput(8, 0);
    StartMusic();
    for (int step = 1; step <= 60; ++step) {
      m.host.now_ = int64_t{step} * 50'000'000;  // 50 ms of virtual time a step
      MusicOrder(255);
      MusicRow();
      if (step == 30) MusicOrder(static_cast<uint8_t>(size % 32));
    }
    StopMusic();
    StopOutput();
    UnloadModule();
  });
  ShutdownSoundKit();
  machine::dataFileOverride().clear();
  return 0;
}
