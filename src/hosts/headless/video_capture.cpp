// The video capture of a headless run. See video_capture.h.
#include "hosts/headless/video_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hosts/headless/headless_host.h"

extern char** environ;

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

namespace fs = std::filesystem;

constexpr size_t kPipeBuffer = size_t{1} << 20;
// The display's refresh period, for how long the last refresh stays on screen.
constexpr int64_t kRefreshNs = 14'268'000;

// Starts ffmpeg with `args` (args[0] is "ffmpeg", looked up on PATH), standard input from
// `stdin_fd` (or /dev/null when negative), standard output to /dev/null and standard error
// into `log_fd` (our own one line tells what failed), or dropped when `quiet`. Returns 0 or
// the error number of the failed start.
int spawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, bool quiet, pid_t& pid,
                int log_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet || log_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  }
  // ffmpeg gets the default SIGPIPE whatever this process does with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string statusText(int status) {
  if (status >= 0 && WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status))
    return "ended by signal " + std::to_string(WTERMSIG(status));
  return "no exit status";
}

std::string notStarted(int error) {
  if (error == ENOENT) return "ffmpeg is not installed (needed for --capture)";
  return std::string("cannot start ffmpeg: ") + std::strerror(error);
}

// Throws OutputError unless `ffmpeg -version` runs; gives back `path`.
std::string requireFfmpeg(std::string path) {
  pid_t pid = -1;
  const int rc = spawnFfmpeg({"ffmpeg", "-version"}, -1, true, pid);
  if (rc != 0) throw OutputError(notStarted(rc));
  const int status = waitFor(pid);
  if (!succeeded(status)) throw OutputError("ffmpeg does not run (" + statusText(status) + ")");
  return path;
}

// A file for ffmpeg's messages that goes when it is closed; -1 when none can be made.
int openLog() {
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/starfold-ffmpeg-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The last line ffmpeg wrote into the log (its reason, with -loglevel error), or empty.
std::string lastLogLine(int fd) {
  if (fd < 0) return {};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  const off_t from = std::max<off_t>(0, end - 4096);
  std::string text(static_cast<size_t>(end - from), '\0');
  if (end <= 0 || ::pread(fd, text.data(), text.size(), from) != static_cast<ssize_t>(text.size()))
    return {};
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const size_t start = text.find_last_of("\r\n");
  std::string line = start == std::string::npos ? text : text.substr(start + 1);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

// ffmpeg's "file:" protocol: the name is a file name whatever it looks like ("-x", "pipe:1").
std::string fileArg(const std::string& path) { return "file:" + path; }

// Extensions whose files get H.264 and AAC.
bool isH264File(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".mkv";
}

const std::vector<std::string> kQuiet = {"ffmpeg",    "-hide_banner", "-nostdin",
                                         "-loglevel", "error",        "-y"};

// The capture's picture is made in Y'CbCr (BT.709, limited range, as HD video is tagged): each
// DAC colour becomes a word with Y, Cb and Cr in its three low bytes, and the sharp scaler
// blends those bytes as it blends RGB ones (the conversion is linear, so blending first or
// converting first agree but for rounding). Black, for the bars around a picture that is not
// 4:3, and for text mode:
constexpr uint32_t kYuvBlack = 0xFF000000u | (128u << 16) | (128u << 8) | 16u;

void yuvColours(const uint8_t* dac768, uint32_t* words) {
  for (int i = 0; i < 256; ++i) {
    const double r = picture::widenDacComponent(dac768[3 * i]) / 255.0;
    const double g = picture::widenDacComponent(dac768[3 * i + 1]) / 255.0;
    const double b = picture::widenDacComponent(dac768[3 * i + 2]) / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const auto byte = [](double v) {
      return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    const uint32_t Y = byte(16 + 219 * y);
    const uint32_t Cb = byte(128 + 224 * (b - y) / 1.8556);
    const uint32_t Cr = byte(128 + 224 * (r - y) / 1.5748);
    words[i] = 0xFF000000u | (Cr << 16) | (Cb << 8) | Y;
  }
}

// The words of a `w` x `h` picture (both even) as yuv420p planes: Y, then Cb and Cr each the
// rounded mean of a 2 x 2 block.
void yuvPlanes(const uint32_t* words, int w, int h, uint8_t* out) {
  uint8_t* y_plane = out;
  uint8_t* cb_plane = out + static_cast<size_t>(w) * h;
  uint8_t* cr_plane = cb_plane + static_cast<size_t>(w / 2) * (h / 2);
  for (int row = 0; row < h; row += 2) {
    const uint32_t* a = words + static_cast<size_t>(row) * w;
    const uint32_t* b = a + w;
    uint8_t* ya = y_plane + static_cast<size_t>(row) * w;
    uint8_t* yb = ya + w;
    uint8_t* cb = cb_plane + static_cast<size_t>(row / 2) * (w / 2);
    uint8_t* cr = cr_plane + static_cast<size_t>(row / 2) * (w / 2);
    for (int x = 0; x < w; x += 2) {
      const uint32_t p = a[x], q = a[x + 1], s = b[x], t = b[x + 1];
      ya[x] = static_cast<uint8_t>(p), ya[x + 1] = static_cast<uint8_t>(q);
      yb[x] = static_cast<uint8_t>(s), yb[x + 1] = static_cast<uint8_t>(t);
      cb[x / 2] = static_cast<uint8_t>(
          (((p >> 8) & 255) + ((q >> 8) & 255) + ((s >> 8) & 255) + ((t >> 8) & 255) + 2) >> 2);
      cr[x / 2] = static_cast<uint8_t>(
          (((p >> 16) & 255) + ((q >> 16) & 255) + ((s >> 16) & 255) + ((t >> 16) & 255) + 2) >> 2);
    }
  }
}

// Makes the pipe to the encoder as large as the system lets it, so that a frame takes few
// writes and the encoder few reads.
void widenPipe(int fd) {
  for (int size = 1 << 20; size >= 1 << 16; size >>= 1)
    if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

}  // namespace

// SIGPIPE is ignored while this lives: a write to an ffmpeg that has ended fails with EPIPE
// instead of ending the program.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &old_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

// --- The sound -------------------------------------------------------------------------------

CaptureSound::CaptureSound(std::string wav_path, std::function<int64_t()> clock, AudioSink* also)
    : wav_(std::move(wav_path)), clock_(std::move(clock)), also_(also) {}

bool CaptureSound::open(const AudioFormat& format, std::string& error) {
  if (also_ != nullptr && !also_->open(format, error)) return false;
  burst_.clear();
  open_ = false;
  has_sound_ = false;
  frames_written_ = 0;
  if (!wav_.open(format, error)) return false;
  open_ = true;
  return true;
}

void CaptureSound::write(const int16_t* samples, size_t frames) {
  if (also_ != nullptr) also_->write(samples, frames);
  if (!open_ || frames == 0) return;
  const int64_t now = clock_();
  if (!burst_.empty() && now != burst_ns_) flushBurst();
  burst_ns_ = now;
  burst_.insert(burst_.end(), samples,
                samples + frames * static_cast<size_t>(wav_.format().channels));
  has_sound_ = true;
}

void CaptureSound::flushBurst() {
  if (burst_.empty()) return;
  const AudioFormat& f = wav_.format();
  const size_t channels = static_cast<size_t>(f.channels);
  const int64_t frames = static_cast<int64_t>(burst_.size() / channels);
  // The burst ends at burst_ns_; the frame of the WAV where it starts:
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(burst_ns_ - video_start_ns_) *
                                           f.rate / 1'000'000'000);
  int64_t missing = due - frames - static_cast<int64_t>(frames_written_);
  // A frame either way is rounding, not a gap.
  if (missing > 1) {
    silence_.assign(std::min<size_t>(static_cast<size_t>(missing), 4096) * channels, 0);
    while (missing > 0) {
      const size_t n = std::min(static_cast<size_t>(missing), silence_.size() / channels);
      wav_.write(silence_.data(), n);
      frames_written_ += n;
      missing -= static_cast<int64_t>(n);
    }
  }
  std::vector<int16_t> burst;
  burst.swap(burst_);  // empty before writing, so a failed write is not repeated
  wav_.write(burst.data(), static_cast<size_t>(frames));
  frames_written_ += static_cast<uint64_t>(frames);
}

void CaptureSound::close() {
  if (also_ != nullptr) also_->close();
  if (!open_) return;
  open_ = false;
  flushBurst();
  wav_.close();
}

void CaptureSound::finish() {
  if (open_) {
    open_ = false;
    flushBurst();
  }
  wav_.finish();
}

// --- The capture -----------------------------------------------------------------------------

VideoCapture::VideoCapture(std::string path, std::function<int64_t()> clock, AudioSink* also,
                           CaptureSettings settings)
    : path_(requireFfmpeg(std::move(path))),
      video_tmp_(path_ + ".video-part" + fs::path(path_).extension().string()),
      sound_tmp_(path_ + ".sound-part.wav"),
      sound_(sound_tmp_, std::move(clock), also),
      settings_(std::move(settings)) {
  layout_ = picture::layoutPicture(settings_.width, settings_.height);
  scaler_.configure(layout_.w, layout_.h, layout_.factor_x, layout_.factor_y);
  colours_.resize(kPageSize);
  // Black around the picture when the size is not 4:3.
  picture_.assign(static_cast<size_t>(settings_.width) * settings_.height, kYuvBlack);
  planes_.resize(picture_.size() * 3 / 2);
  for (int i = 0; i < kShots; ++i) spare_.push_back(std::make_unique<Shot>());
}

VideoCapture::~VideoCapture() {
  if (!done_) {
    if (encoder_ > 0) kill(encoder_, SIGTERM);  // nobody will read what it makes
    stopEncoder();
    removeTemporaries();
  }
  if (log_fd_ >= 0) ::close(log_fd_);
}

void VideoCapture::startEncoder() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    fail(std::string("cannot start ffmpeg: ") + std::strerror(errno), false);
  std::vector<std::string> args = kQuiet;
  args.insert(args.end(), {"-f",
                           "rawvideo",
                           "-pixel_format",
                           "yuv420p",
                           "-color_range",
                           "tv",
                           "-colorspace",
                           "bt709",
                           "-color_primaries",
                           "bt709",
                           "-color_trc",
                           "bt709",
                           "-video_size",
                           std::to_string(settings_.width) + "x" + std::to_string(settings_.height),
                           "-framerate",
                           settings_.sixty ? "60" : "25175000/359200",
                           "-i",
                           "pipe:0",
                           "-vf",
                           "setsar=1"});
  if (isH264File(path_))
    args.insert(args.end(), {"-c:v", "libx264", "-preset", settings_.preset, "-pix_fmt", "yuv420p",
                             "-crf", "18", "-color_range", "tv", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709"});
  args.push_back(fileArg(video_tmp_));
  if (log_fd_ < 0) log_fd_ = openLog();
  const int rc = spawnFfmpeg(args, fds[0], false, encoder_, log_fd_);
  ::close(fds[0]);
  if (rc != 0) {
    encoder_ = -1;
    ::close(fds[1]);
    fail(notStarted(rc), false);
  }
  widenPipe(fds[1]);
  pipe_ = fdopen(fds[1], "wb");
  if (pipe_ == nullptr) {
    ::close(fds[1]);
    fail(std::string("cannot write to ffmpeg: ") + std::strerror(errno), false);
  }
  std::setvbuf(pipe_, nullptr, _IOFBF, kPipeBuffer);
  // A write to an ffmpeg that has ended fails with EPIPE instead of ending the program.
  sigpipe_ignored_ = std::make_unique<SigpipeIgnored>();
  feeder_ = std::thread([this] { feed(); });
}

void VideoCapture::stopFeeder(bool drain) {
  if (!feeder_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    if (drain) {
      closing_ = true;
    } else {
      aborting_ = true;
    }
  }
  changed_.notify_all();
  feeder_.join();
}

int VideoCapture::stopEncoder() {
  stopFeeder(false);
  bool write_failed = false;
  if (pipe_ != nullptr) {
    write_failed = std::fclose(pipe_) != 0;
    pipe_ = nullptr;
  }
  sigpipe_ignored_.reset();
  if (encoder_ <= 0) return -1;
  int status = waitFor(encoder_);
  encoder_ = -1;
  // ffmpeg said it succeeded but did not take everything: count that as a failure too.
  if (write_failed && succeeded(status)) status = -1;
  return status;
}

void VideoCapture::makePicture(const Shot& shot) {
  if (shot.mode == VideoMode::Mode13h) {
    uint32_t table[256];
    yuvColours(shot.dac.data(), table);
    for (int p = 0; p < kPageSize; ++p) colours_[p] = table[shot.vram[p]];
  } else {
    std::fill(colours_.begin(), colours_.end(), kYuvBlack);  // no picture in text mode
  }
  scaler_.scale(colours_.data(),
                picture_.data() + static_cast<size_t>(layout_.y) * settings_.width + layout_.x,
                settings_.width);
  yuvPlanes(picture_.data(), settings_.width, settings_.height, planes_.data());
}

void VideoCapture::feed() {
  for (;;) {
    std::unique_ptr<Shot> shot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_ || aborting_; });
      if (aborting_ || queue_.empty()) return;
      shot = std::move(queue_.front());
      queue_.pop_front();
    }
    bool ok = true;
    int why = 0;
    if (shot->repeats > 0) {
      makePicture(*shot);
      for (uint32_t i = 0; i < shot->repeats && ok; ++i) {
        errno = 0;
        ok = std::fwrite(planes_.data(), 1, planes_.size(), pipe_) == planes_.size();
        why = errno;
      }
    }
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(shot));
    if (!ok) {
      feed_failed_ = true;
      feed_error_ = why != 0 ? std::strerror(why) : "write failed";
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void VideoCapture::feedFailed() {
  std::string why;
  {
    std::lock_guard lock(mutex_);
    why = feed_error_;
  }
  const int status = stopEncoder();
  if (status >= 0 && !succeeded(status))
    fail("ffmpeg failed (" + statusText(status) + ") capturing to " + path_, false);
  fail("cannot write to ffmpeg capturing to " + path_ + ": " + why, false);
}

void VideoCapture::queueHeld(uint32_t repeats) {
  held_->repeats = repeats;
  scheduled_ += repeats;
  std::unique_lock lock(mutex_);
  if (feed_failed_) {
    lock.unlock();
    feedFailed();
  }
  queue_.push_back(std::move(held_));
  changed_.notify_all();
}

void VideoCapture::frame(const Refresh& r) {
  if (done_) return;
  if (!started_) {
    started_ = true;
    first_ns_ = r.time_ns;
    sound_.setVideoStart(r.time_ns);
    startEncoder();
  }
  // At 60 frames per second, each frame due before this refresh shows the one before it.
  if (settings_.sixty && held_ != nullptr) {
    uint32_t repeats = 0;
    while (frameTime(scheduled_ + repeats) < r.time_ns) ++repeats;
    queueHeld(repeats);
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !spare_.empty() || feed_failed_; });
    if (feed_failed_) {
      lock.unlock();
      feedFailed();
    }
    held_ = std::move(spare_.back());
    spare_.pop_back();
  }
  held_ns_ = r.time_ns;
  held_->mode = r.mode;
  std::memcpy(held_->vram.data(), r.vram, kPageSize);
  std::memcpy(held_->dac.data(), r.dac, kDacSize);
  if (!settings_.sixty) queueHeld(1);
}

int64_t VideoCapture::frameTime(uint64_t k) const {
  return first_ns_ + static_cast<int64_t>(k * 50'000'000 / 3);
}

void VideoCapture::finish() {
  if (done_) return;
  if (!started_) {  // no frame: nothing to make
    done_ = true;
    removeTemporaries();
    return;
  }
  // At 60 frames per second the last refresh stays on screen for its refresh period.
  if (settings_.sixty && held_ != nullptr) {
    uint32_t repeats = 0;
    while (frameTime(scheduled_ + repeats) < held_ns_ + kRefreshNs) ++repeats;
    queueHeld(repeats);
  }
  stopFeeder(true);  // every queued picture written
  {
    std::unique_lock lock(mutex_);
    if (feed_failed_) {
      lock.unlock();
      feedFailed();
    }
  }
  const int status = stopEncoder();
  if (!succeeded(status))
    fail(status >= 0 ? "ffmpeg failed (" + statusText(status) + ") capturing to " + path_
                     : "cannot write to ffmpeg capturing to " + path_,
         false);
  try {
    sound_.finish();
  } catch (const OutputError& e) {
    fail(e.what(), false);
  }
  if (sound_.hasSound()) {
    std::vector<std::string> args = kQuiet;
    args.insert(args.end(), {"-i", fileArg(video_tmp_), "-i", fileArg(sound_tmp_), "-map", "0:v:0",
                             "-map", "1:a:0", "-c:v", "copy"});
    if (isH264File(path_)) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.push_back(fileArg(path_));
    pid_t pid = -1;
    const int rc = spawnFfmpeg(args, -1, false, pid, log_fd_);
    if (rc != 0) fail(notStarted(rc), false);
    const int mux_status = waitFor(pid);
    if (!succeeded(mux_status))
      fail("ffmpeg failed (" + statusText(mux_status) + ") writing " + path_, true);
  } else {
    std::error_code ec;
    fs::rename(video_tmp_, path_, ec);
    if (ec) fail("cannot create " + path_ + ": " + ec.message(), false);
  }
  done_ = true;
  removeTemporaries();
}

void VideoCapture::fail(const std::string& message, bool target_too) {
  done_ = true;
  if (encoder_ > 0) kill(encoder_, SIGTERM);
  stopEncoder();
  removeTemporaries();
  if (target_too) {
    std::error_code ec;
    if (fs::is_regular_file(path_, ec)) fs::remove(path_, ec);
  }
  // What ffmpeg said goes into the one line, not onto the terminal before it.
  const std::string said = lastLogLine(log_fd_);
  throw OutputError(said.empty() ? message : message + " (ffmpeg: " + said + ")");
}

void VideoCapture::removeTemporaries() {
  std::error_code ec;
  fs::remove(video_tmp_, ec);
  fs::remove(sound_tmp_, ec);
}

}  // namespace sf::headless
