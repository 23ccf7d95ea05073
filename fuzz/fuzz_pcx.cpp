// The PCX loader on an archive entry (bounded by its directory record) and on a file of its
// own, into a page with the palette into a block and into the DAC.
#include <array>

#include "display/pcx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::FuzzMachine m;
  static std::array<uint8_t, 64000> page;
  static std::array<uint8_t, 768> pal;
  fuzz::OpenArchive({{"x", {1, 2, 3}}, {"p.pcx", fuzz::Bytes(data, data + size)}, {"y", {4}}});
  fuzz::Documented([&] {
    const ArcEntry e = findentry("p.pcx");
    LoadPcx(arcname(), page.data(), e.offs, e.orgsize, pal.data());
  });
  fuzz::Documented([&] {
    const ArcEntry e = findentry("p.pcx");
    LoadPcx(arcname(), m.machine.vram(), e.offs, e.orgsize, nullptr);
  });
  const std::string own = fuzz::WriteTemp("own.pcx", data, size);
  LoadPcx(own, page.data(), 0, 0, pal.data());  // a file of its own never fails
  machine::dataFileOverride().clear();
  return 0;
}
