// The scroller font: the end scroller loads its glyphs and palette from the archive and runs
// long enough to print several lines with them.
#include "effects/outtro.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::FuzzMachine m;
  // The palette follows the glyphs in the input when there are enough bytes for both.
  const size_t glyphs = std::min<size_t>(size, outtro::kFontBytes);
  fuzz::Bytes font(data, data + glyphs);
  fuzz::Bytes pal(data + glyphs, data + size);
  fuzz::OpenArchive({{"font10.dat", font}, {"font.pal", pal}, {"next", fuzz::Bytes(768, 9)}});
  fuzz::Documented([&] {
    outtro::begin();
    for (int i = 0; i < 70; ++i) outtro::frame();  // three and a half lines
  });
  fuzz::Documented([] { outtro::finish(); });
  machine::dataFileOverride().clear();
  return 0;
}
