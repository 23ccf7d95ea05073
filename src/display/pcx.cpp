// The PCX loader. The 128-byte header is skipped unread: the picture is taken to be 320 x 200,
// one 8-bit plane, whose run-length code decodes to exactly one page. The code is read in
// 768-byte blocks; a run's count and value byte always come from the same block, so a count
// byte in a block's last position is carried to the start of the next one. The palette is the
// last 768 bytes of the entry, reduced from 8 to 6 bits per component.
//
// Nothing here reports a failure: a file that does not open changes nothing, a short image
// leaves the page partly written and the palette unread.
#include "display/pcx.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "machine/host_files.h"
#include "machine/machine.h"

namespace sf {

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kBlockBytes = 768;
constexpr int kPalBytes = 768;
constexpr int kPageBytes = machine::kPageSize;

// Closes the file when the call returns, however it returns.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() { std::fclose(f); }
};

// Decodes from f's position into page. Returns false when the file ended first.
bool decodeImage(std::FILE* f, uint8_t* page) {
  uint8_t buf[kBlockBytes];
  int carried = 0;  // bytes kept at the start of buf from the previous block (0 or 1)
  uint8_t* dst = page;
  uint8_t* const end = page + kPageBytes;
  for (;;) {
    const size_t want = static_cast<size_t>(kBlockBytes - carried);
    if (std::fread(buf + carried, 1, want, f) != want) return false;
    int pos = 0;
    // Only while two unread bytes are left, so a count byte is never split from its value.
    while (pos <= kBlockBytes - 2) {
      const uint8_t b = buf[pos];
      std::ptrdiff_t n = 1;
      uint8_t v = b;
      if (b >= 0xC0) {
        n = b - 0xC0;  // C0h: a run of 0 that still consumes its value byte
        v = buf[pos + 1];
        pos += 2;
      } else {
        pos += 1;
      }
      if (n > end - dst) n = end - dst;  // a run past the page end is cut there
      std::memset(dst, v, static_cast<size_t>(n));
      dst += n;
      if (dst == end) return true;  // whatever follows the 64000th byte is ignored
    }
    carried = 0;
    if (pos == kBlockBytes - 1) {
      buf[0] = buf[kBlockBytes - 1];
      carried = 1;
    }
  }
}

}  // namespace

void LoadPcx(const std::string& FName, uint8_t* Page, int32_t FileOfs, int32_t Length,
             uint8_t* Pal) {
  std::FILE* f = std::fopen(machine::hostPath(FName).c_str(), "rb");
  if (f == nullptr) return;
  FileCloser closer{f};

  if (std::fseek(f, static_cast<long>(int64_t{FileOfs} + kHeaderBytes), SEEK_SET) != 0) return;
  const bool complete = decodeImage(f, Page);
  // Decoding into video memory is a write the retrace rule must see. (The loader also serves
  // tools and tests that run without a machine.)
  machine::Machine* m = machine::currentMachine();
  if (m != nullptr) m->noteWriteTo(Page);
  if (!complete) return;

  int64_t pal_pos;
  if (Length == 0) {
    if (std::fseek(f, 0, SEEK_END) != 0) return;
    pal_pos = int64_t{std::ftell(f)} - kPalBytes;
  } else {
    pal_pos = int64_t{FileOfs} + Length - kPalBytes;
  }
  if (pal_pos < 0 || std::fseek(f, static_cast<long>(pal_pos), SEEK_SET) != 0) return;

  if (Pal != nullptr) {
    // A short palette fills Pal as far as it goes; the bytes not read keep their values.
    const size_t got = std::fread(Pal, 1, kPalBytes, f);
    for (size_t i = 0; i < got; ++i) Pal[i] = static_cast<uint8_t>(Pal[i] / 4);
  } else {
    uint8_t tmp[kPalBytes];
    if (std::fread(tmp, 1, kPalBytes, f) != kPalBytes) return;  // the DAC stays as it was
    for (uint8_t& v : tmp) v = static_cast<uint8_t>(v / 4);
    machine::machine().setDacBlock(0, 256, tmp);
  }
}

}  // namespace sf
