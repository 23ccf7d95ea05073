// The PCX loader. The 128-byte header is skipped unread: the picture is taken to be 320 x 200,
// one 8-bit plane, whose run-length code decodes to exactly one page. The code is read in
// 768-byte blocks; a run's count and value byte always come from the same block, so a count
// byte in a block's last position is carried to the start of the next one. The palette is the
// last 768 bytes of the entry, reduced from 8 to 6 bits per component.
//
// An archive entry (a length given, or the archive's own name) is read inside its own bytes
// only: an entry too short for its picture or its palette (whose marker byte, 0Ch, must come
// just before it), or one outside the file, is run-time error 100 naming the entry. A file of its
// own (length 0, the tools' and tests' case) reports nothing: a file that does not open changes
// nothing, a short image leaves the page partly written and the palette unread.
#include "display/pcx.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kBlockBytes = 768;
constexpr int kPalBytes = 768;
constexpr uint8_t kPalMarker = 0x0C;  // the byte before a 256-colour palette
constexpr int kPageBytes = machine::kPageSize;

// Closes the file when the call returns, however it returns.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() { std::fclose(f); }
};

// Decodes into page from `read(dst, n)`, which gives true when it delivered all n bytes.
// Returns false when the data ended first.
template <typename Read>
bool decodeImage(Read&& read, uint8_t* page) {
  uint8_t buf[kBlockBytes];
  int carried = 0;  // bytes kept at the start of buf from the previous block (0 or 1)
  uint8_t* dst = page;
  uint8_t* const end = page + kPageBytes;
  for (;;) {
    const size_t want = static_cast<size_t>(kBlockBytes - carried);
    if (!read(buf + carried, want)) return false;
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

// Decoding into video memory is a write the retrace rule must see. (The loader also serves
// tools and tests that run without a machine.)
void noteWrite(const uint8_t* Page) {
  machine::Machine* m = machine::currentMachine();
  if (m != nullptr) m->noteWriteTo(Page);
}

void storePalette(uint8_t* Pal, const uint8_t* bytes) {
  if (Pal != nullptr) {
    for (int i = 0; i < kPalBytes; ++i) Pal[i] = static_cast<uint8_t>(bytes[i] / 4);
  } else {
    uint8_t tmp[kPalBytes];
    for (int i = 0; i < kPalBytes; ++i) tmp[i] = static_cast<uint8_t>(bytes[i] / 4);
    machine::machine().setDacBlock(0, 256, tmp);
  }
}

// An archive entry: the image and the palette must both lie inside the entry's own bytes.
// Anything short is run-time error 100 naming the entry; the page keeps what was decoded.
void loadEntry(const std::string& path, uint8_t* Page, int32_t FileOfs, int32_t Length,
               uint8_t* Pal) {
  EntryFile f(path, FileOfs, Length);
  f.seek(kHeaderBytes);
  bool complete = false;
  try {
    complete = decodeImage(
        [&f](uint8_t* dst, size_t n) {
          f.read(dst, n);
          return true;
        },
        Page);
  } catch (const RuntimeError&) {
    noteWrite(Page);
    throw;
  }
  noteWrite(Page);
  if (!complete) f.truncated(f.size() + 1);
  if (f.size() < kPalBytes + 1) f.truncated(kPalBytes + 1);
  // The byte before the palette marks it (0Ch, as every 256-colour picture has it): without
  // it, the entry has lost bytes and its last 768 are no palette.
  uint8_t marker = 0;
  f.seek(f.size() - kPalBytes - 1);
  f.read(&marker, 1);
  if (marker != kPalMarker)
    throw RuntimeError(kReadPastEnd, f.label() +
                                         " is truncated: no palette marker before its "
                                         "last 768 bytes");
  uint8_t pal[kPalBytes];
  f.read(pal, kPalBytes);
  storePalette(Pal, pal);
}

}  // namespace

void LoadPcx(const std::string& FName, uint8_t* Page, int32_t FileOfs, int32_t Length,
             uint8_t* Pal) {
  if (Length != 0 || FName == arcname()) {
    loadEntry(machine::hostPath(FName), Page, FileOfs, Length, Pal);
    return;
  }
  std::FILE* f = std::fopen(machine::hostPath(FName).c_str(), "rb");
  if (f == nullptr) return;
  FileCloser closer{f};

  if (std::fseek(f, static_cast<long>(int64_t{FileOfs} + kHeaderBytes), SEEK_SET) != 0) return;
  const bool complete =
      decodeImage([f](uint8_t* dst, size_t n) { return std::fread(dst, 1, n, f) == n; }, Page);
  noteWrite(Page);
  if (!complete) return;

  if (std::fseek(f, 0, SEEK_END) != 0) return;
  const int64_t pal_pos = int64_t{std::ftell(f)} - kPalBytes;
  if (pal_pos < 0 || std::fseek(f, static_cast<long>(pal_pos), SEEK_SET) != 0) return;

  if (Pal != nullptr) {
    // A short palette fills Pal as far as it goes; the bytes not read keep their values.
    const size_t got = std::fread(Pal, 1, kPalBytes, f);
    for (size_t i = 0; i < got; ++i) Pal[i] = static_cast<uint8_t>(Pal[i] / 4);
  } else {
    uint8_t tmp[kPalBytes];
    if (std::fread(tmp, 1, kPalBytes, f) != kPalBytes) return;  // the DAC stays as it was
    storePalette(nullptr, tmp);
  }
}

}  // namespace sf
