// The video capture of a headless run. See video_capture.h.
#include "hosts/output/video_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/temp_file.h"
#include "hosts/output/output_error.h"
#include "hosts/picture/yuv.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

namespace fs = std::filesystem;

// The display's refresh period, for how long the last refresh stays on screen.
constexpr int64_t kRefreshNs = 14'268'000;
constexpr size_t kPipeBuffer = size_t{1} << 20;

// Throws OutputError unless ffmpeg runs; gives back `path`.
std::string requireFfmpeg(std::string path) {
  RequireFfmpeg();
  return path;
}

// Extensions whose files get H.264 and AAC.
bool isH264File(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".mkv";
}

}  // namespace

VideoCapture::VideoCapture(std::string path, std::function<int64_t()> clock, AudioSink* also,
                           CaptureSettings settings)
    : path_(requireFfmpeg(std::move(path))), settings_(std::move(settings)) {
  // The temporaries, each a new file of its own beside the target; a failure names the target
  // and leaves none of them behind.
  const std::string ext = fs::path(path_).extension().string();
  makeTemp("video-part" + ext, video_tmp_);
  makeTemp("mux-part" + ext, mux_tmp_);
  const int wav_fd = makeTemp("sound-part.wav", sound_tmp_, true);
  std::FILE* wav = fdopen(wav_fd, "wb");
  if (wav == nullptr) {
    const int err = errno;
    ::close(wav_fd);
    fail("cannot create " + path_ + ": " + std::strerror(err));
  }
  try {
    sound_ = std::make_unique<CaptureSound>(wav, path_, std::move(clock), also);
  } catch (const OutputError& e) {
    fail(e.what());
  }
  layout_ = picture::layoutPicture(settings_.width, settings_.height);
  scaler_.configure(layout_.w, layout_.h, layout_.factor_x, layout_.factor_y);
  colours_.resize(kPageSize);
  // Black around the picture when the size is not 4:3.
  picture_.assign(static_cast<size_t>(settings_.width) * settings_.height, picture::kYuvBlack);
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

int VideoCapture::makeTemp(const std::string& tag, std::string& temp, bool keep_open) {
  const int fd = files::CreateTempBeside(path_, tag, temp);
  if (fd < 0) fail("cannot create " + path_ + ": " + std::strerror(errno));
  if (keep_open) return fd;
  ::close(fd);  // ffmpeg writes it by name
  return -1;
}

void VideoCapture::startEncoder() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail(std::string("cannot start ffmpeg: ") + std::strerror(errno));
  progress_ns_ = steadyNow();
  std::vector<std::string> args = FfmpegQuietArgs();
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
  args.push_back(FfmpegFileArg(video_tmp_));
  if (log_fd_ < 0) log_fd_ = OpenFfmpegLog();
  const int rc = SpawnFfmpeg(args, fds[0], false, encoder_, log_fd_);
  ::close(fds[0]);
  if (rc != 0) {
    encoder_ = -1;
    ::close(fds[1]);
    fail(FfmpegNotStarted(rc));
  }
  WidenPipe(fds[1]);
  pipe_ = fdopen(fds[1], "wb");
  if (pipe_ == nullptr) {
    ::close(fds[1]);
    fail(std::string("cannot write to ffmpeg: ") + std::strerror(errno));
  }
  std::setvbuf(pipe_, nullptr, _IOFBF, kPipeBuffer);
  // A write to an ffmpeg that has ended fails with EPIPE instead of ending the program.
  sigpipe_ignored_ = std::make_unique<SigpipeIgnored>();
  feeder_ = std::thread([this] { feed(); });
}

void VideoCapture::stopFeeder(bool drain) {
  if (!feeder_.joinable()) return;
  bool exited = false;
  {
    std::unique_lock lock(mutex_);
    if (drain) {
      closing_ = true;
    } else {
      aborting_ = true;
    }
    changed_.notify_all();
    // A feeder that writes what is queued may wait on the encoder: watched for a stall.
    if (drain) waitForFeeder(lock, [this] { return feeder_exited_; });
    exited = feeder_exited_;
  }
  // Still writing when the capture is dropped: the encoder is ended, so that a write the
  // feeder blocks in returns.
  if (!exited && encoder_ > 0) kill(encoder_, SIGKILL);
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
  int status = waitForEncoder(encoder_, video_tmp_);
  encoder_ = -1;
  // ffmpeg said it succeeded but did not take everything: count that as a failure too.
  if (write_failed && ProcessSucceeded(status)) status = -1;
  return status;
}

void VideoCapture::makePicture(const Shot& shot) {
  if (shot.mode == VideoMode::Mode13h) {
    uint32_t table[256];
    picture::yuvColours(shot.dac.data(), table);
    for (int p = 0; p < kPageSize; ++p) colours_[p] = table[shot.vram[p]];
  } else {
    std::fill(colours_.begin(), colours_.end(), picture::kYuvBlack);  // no picture in text mode
  }
  scaler_.scale(colours_.data(),
                picture_.data() + static_cast<size_t>(layout_.y) * settings_.width + layout_.x,
                settings_.width);
  picture::yuvPlanes(picture_.data(), settings_.width, settings_.height, planes_.data());
}

void VideoCapture::feed() {
  for (;;) {
    std::unique_ptr<Shot> shot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_ || aborting_; });
      if (aborting_ || queue_.empty()) {
        // What the stream's buffer holds goes to the encoder here, while the show's thread
        // watches for a stall, not in the close.
        lock.unlock();
        errno = 0;
        const bool flushed = aborting_ || std::fflush(pipe_) == 0;
        const int why = errno;
        lock.lock();
        if (!flushed && !feed_failed_) {
          feed_failed_ = true;
          feed_error_ = why != 0 ? std::strerror(why) : "write failed";
        }
        feeder_exited_ = true;
        changed_.notify_all();
        return;
      }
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
        frames_fed_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(shot));
    if (!ok) {
      feed_failed_ = true;
      feed_error_ = why != 0 ? std::strerror(why) : "write failed";
      feeder_exited_ = true;
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

int64_t VideoCapture::steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void VideoCapture::waitForFeeder(std::unique_lock<std::mutex>& lock,
                                 const std::function<bool()>& done) {
  uint64_t seen = frames_fed_.load(std::memory_order_relaxed);
  progress_ns_ = steadyNow();
  while (!done() && !feed_failed_) {
    if (changed_.wait_for(lock, std::chrono::milliseconds(100)) != std::cv_status::timeout)
      continue;
    const uint64_t fed = frames_fed_.load(std::memory_order_relaxed);
    const int64_t now = steadyNow();
    if (fed != seen) {
      seen = fed;
      progress_ns_ = now;
    } else if (now - progress_ns_ >= settings_.stall_ns && !stalled_) {
      // The encoder has taken nothing for a long time: it is ended, which fails the feeder's
      // write, and the capture with it.
      stalled_ = true;
      if (encoder_ > 0) kill(encoder_, SIGKILL);
    }
  }
}

std::string VideoCapture::stallText() const {
  return "ffmpeg took no frame for " + std::to_string(settings_.stall_ns / 1'000'000'000) +
         " s capturing to " + path_;
}

int VideoCapture::waitForEncoder(pid_t pid, const std::string& output) {
  // An encoder that ends its file is writing it: progress is the file growing.
  int64_t since = steadyNow();
  off_t size = -1;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return -1;
    struct stat st {};
    const off_t now_size = ::stat(output.c_str(), &st) == 0 ? st.st_size : -1;
    const int64_t now = steadyNow();
    if (now_size != size) {
      size = now_size;
      since = now;
    } else if (now - since >= settings_.stall_ns && !stalled_) {
      stalled_ = true;
      kill(pid, SIGKILL);
    }
    ::usleep(2000);
  }
}

void VideoCapture::feedFailed() {
  std::string why;
  {
    std::lock_guard lock(mutex_);
    why = feed_error_;
  }
  const int status = stopEncoder();
  if (stalled_) fail(stallText());
  if (status >= 0 && !ProcessSucceeded(status))
    fail("ffmpeg failed (" + ProcessStatusText(status) + ") capturing to " + path_);
  fail("cannot write to ffmpeg capturing to " + path_ + ": " + why);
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
    sound_->setVideoStart(r.time_ns);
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
    waitForFeeder(lock, [this] { return !spare_.empty(); });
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
  if (sound_->failedAndThrown()) {
    abandon();  // the sound's failure ended the run with its line
    return;
  }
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
  if (stalled_) fail(stallText());
  if (!ProcessSucceeded(status))
    fail(status >= 0 ? "ffmpeg failed (" + ProcessStatusText(status) + ") capturing to " + path_
                     : "cannot write to ffmpeg capturing to " + path_);
  try {
    sound_->finish();
  } catch (const OutputError& e) {
    fail(e.what());
  }
  std::string made = video_tmp_;  // the target's picture and sound, complete
  if (sound_->hasSound()) {
    std::vector<std::string> args = FfmpegQuietArgs();
    args.insert(args.end(), {"-i", FfmpegFileArg(video_tmp_), "-i", FfmpegFileArg(sound_tmp_),
                             "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"});
    if (isH264File(path_)) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.push_back(FfmpegFileArg(mux_tmp_));
    pid_t pid = -1;
    const int rc = SpawnFfmpeg(args, -1, false, pid, log_fd_);
    if (rc != 0) fail(FfmpegNotStarted(rc));
    const int mux_status = waitForEncoder(pid, mux_tmp_);
    if (stalled_) fail(stallText());
    if (!ProcessSucceeded(mux_status))
      fail("ffmpeg failed (" + ProcessStatusText(mux_status) + ") writing " + path_);
    made = mux_tmp_;
  }
  if (const int err = files::CommitTemp(made, path_); err != 0)
    fail("cannot create " + path_ + ": " + std::strerror(err));
  done_ = true;
  removeTemporaries();
}

void VideoCapture::abandon() {
  if (done_) return;
  done_ = true;
  if (encoder_ > 0) kill(encoder_, SIGTERM);
  stopEncoder();
  removeTemporaries();
}

void VideoCapture::fail(const std::string& message) {
  done_ = true;
  if (encoder_ > 0) kill(encoder_, SIGTERM);
  stopEncoder();
  removeTemporaries();
  // What ffmpeg said goes into the one line, not onto the terminal before it.
  const std::string said = LastLogLine(log_fd_);
  throw OutputError(said.empty() ? message : message + " (ffmpeg: " + said + ")");
}

void VideoCapture::removeTemporaries() {
  for (std::string* temp : {&video_tmp_, &sound_tmp_, &mux_tmp_}) {
    if (!temp->empty()) ::unlink(temp->c_str());
    temp->clear();
  }
}

}  // namespace sf::output
