// The WAV file of a headless run. See wav_sink.h.
#include "hosts/output/wav_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/output/output_error.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

// 12 bytes of RIFF and WAVE tags with the size, 24 of format chunk and 8 of data chunk header.
constexpr size_t kHeaderBytes = 44;
// The RIFF size field counts everything after its own 8 bytes in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Low byte first whatever the host's byte order; bits above the low 16 are dropped.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The file at `path`, made anew for writing.
std::FILE* createFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw OutputError("cannot create " + path + ": " + std::strerror(errno));
  return f;
}

}  // namespace

WavSink::WavSink(std::string path) : WavSink(createFile(path), path) {}

// Takes ownership of `file`: a constructor that throws gets no destructor call, so a failed header
// must close it here.
WavSink::WavSink(std::FILE* file, std::string name) : path_(std::move(name)), file_(file) {
  struct stat st {};
  seekable_ = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  if (!writeHeader()) {
    std::fclose(file_);
    file_ = nullptr;
    throw OutputError(error_);
  }
}

WavSink::~WavSink() {
  close();
  closeFile();
}

// Rewrites the whole header from format_ and data_bytes_, then returns to the end of the file, so
// that the next write() appends. For 44100 Hz 16-bit stereo, block is 4 and the byte rate 176400.
bool WavSink::writeHeader() {
  const uint32_t block = static_cast<uint32_t>(format_.channels * (format_.bits / 8));
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(kHeaderBytes - 8 + data_bytes_));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);  // PCM format chunk
  put16(h + 20, 1);
  put16(h + 22, static_cast<uint32_t>(format_.channels));
  put32(h + 24, static_cast<uint32_t>(format_.rate));
  put32(h + 28, static_cast<uint32_t>(format_.rate) * block);
  put16(h + 32, block);
  put16(h + 34, static_cast<uint32_t>(format_.bits));
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(data_bytes_));
  // Cleared so that noteError() cannot append a reason left by some earlier call.
  errno = 0;
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(h, 1, kHeaderBytes, file_) != kHeaderBytes ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    noteError();
    return false;
  }
  return true;
}

bool WavSink::open(const AudioFormat& format, std::string& error) {
  if (format.rate <= 0 || (format.channels != 1 && format.channels != 2) ||
      (format.bits != 8 && format.bits != 16)) {
    error = "the WAV output takes 8 or 16 bits, mono or stereo";
    return false;
  }
  // After finish() there is no file to reopen; the first failure, if one was kept, is the reason
  // given.
  if (file_ == nullptr) {
    error = error_.empty() ? "cannot write " + path_ : error_;
    return false;
  }
  // The file starts afresh; it stays the same open file, so no name is looked up again.
  std::fflush(file_);
  errno = 0;
  // Without the cut, samples of a longer earlier recording would remain, and writeHeader()'s seek
  // to the end would put new ones after them.
  if (seekable_ && ::ftruncate(fileno(file_), 0) != 0) {
    noteError();
    error = error_;
    return false;
  }
  format_ = format;
  data_bytes_ = 0;
  // One second in bytes, 176400 for 44100 Hz 16-bit stereo.
  header_at_ = static_cast<uint64_t>(format_.rate) * format_.channels * (format_.bits / 8);
  if (!writeHeader()) {
    error = error_;
    return false;
  }
  open_ = true;
  return true;
}

void WavSink::noteError() {
  if (error_.empty())
    error_ = "cannot write " + path_ + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
}

void WavSink::writeFailed() {
  noteError();
  reported_ = true;  // the run ends with it; finish() does not repeat it
  throw OutputError(error_);
}

void WavSink::write(const int16_t* samples, size_t frames) {
  if (file_ == nullptr || !open_) return;
  const size_t count = frames * static_cast<size_t>(format_.channels);
  const size_t width = static_cast<size_t>(format_.bits / 8);
  // Checked before anything is written, so the 32-bit sizes in the header cannot overflow.
  if (data_bytes_ + count * width > kMaxDataBytes) {
    errno = 0;
    if (error_.empty()) error_ = "cannot write " + path_ + ": more audio than a WAV file holds";
    writeFailed();
  }
  bytes_.resize(count * width);
  if (width == 1) {
    // The shift keeps the high byte and 128 moves it to unsigned: -32768 gives 0, 0 gives 128,
    // 32767 gives 255.
    for (size_t i = 0; i < count; ++i) bytes_[i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
  } else {
    for (size_t i = 0; i < count; ++i) put16(&bytes_[2 * i], static_cast<uint16_t>(samples[i]));
  }
  errno = 0;
  // A short write throws before data_bytes_ grows, so the header never counts a block that failed.
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) writeFailed();
  data_bytes_ += bytes_.size();
  if (seekable_ && data_bytes_ >= header_at_) {
    // About a second of sound more: the header on the disk counts it.
    header_at_ =
        data_bytes_ + static_cast<uint64_t>(format_.rate) * format_.channels * (format_.bits / 8);
    errno = 0;
    // The flush hands both the buffered samples and the new header to the system; until then a
    // killed run would lose them.
    if (!writeHeader() || std::fflush(file_) != 0) writeFailed();
  }
}

// Failures are only noted, which lets the destructor call this; open_ is cleared first, so a
// second call does nothing.
void WavSink::close() {
  if (file_ == nullptr || !open_) return;
  open_ = false;
  writeHeader();
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) noteError();
}

void WavSink::closeFile() {
  if (file_ == nullptr) return;
  errno = 0;
  // Read before fclose(), after which the stream may not be touched, even when closing fails.
  const bool failed = std::ferror(file_) != 0;
  if (std::fclose(file_) != 0 || failed) noteError();
  file_ = nullptr;
}

void WavSink::finish() {
  close();
  closeFile();
  // An error write() already threw is not thrown again, nor is one from an earlier finish().
  if (!error_.empty() && !reported_) {
    reported_ = true;
    throw OutputError(error_);
  }
}

}  // namespace sf::output
