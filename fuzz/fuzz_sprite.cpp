// Compiled sprites: loaded from an entry as the intro does (its size from the directory), then
// drawn at a few places of a page.
#include <array>

#include "display/pages.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::FuzzMachine m;
  static std::array<uint8_t, 64000> page;
  fuzz::OpenArchive({{"s.spr", fuzz::Bytes(data, data + size)}, {"next", fuzz::Bytes(64, 0xC1)}});
  fuzz::Documented([&] {
    CompiledSprite sprite;
    EntryFile f("s.spr");
    loadsprite(f, sprite, 320, static_cast<uint16_t>(f.size()));
    for (const std::pair<int16_t, int16_t> at :
         {std::pair<int16_t, int16_t>{0, 0}, {100, 60}, {319, 199}, {-20, 150}})
      fuzz::Documented([&] { putsprite(at.first, at.second, sprite, page.data()); });
  });
  machine::dataFileOverride().clear();
  return 0;
}
