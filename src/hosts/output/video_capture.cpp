// The video capture of a headless run. See video_capture.h.
#include "hosts/output/video_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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
    : path_(requireFfmpeg(std::move(path))),
      video_tmp_(path_ + ".video-part" + fs::path(path_).extension().string()),
      sound_tmp_(path_ + ".sound-part.wav"),
      sound_(sound_tmp_, std::move(clock), also),
      settings_(std::move(settings)) {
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

void VideoCapture::startEncoder() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    fail(std::string("cannot start ffmpeg: ") + std::strerror(errno), false);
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
    fail(FfmpegNotStarted(rc), false);
  }
  WidenPipe(fds[1]);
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
  int status = WaitForProcess(encoder_);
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
  if (status >= 0 && !ProcessSucceeded(status))
    fail("ffmpeg failed (" + ProcessStatusText(status) + ") capturing to " + path_, false);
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
  if (!ProcessSucceeded(status))
    fail(status >= 0 ? "ffmpeg failed (" + ProcessStatusText(status) + ") capturing to " + path_
                     : "cannot write to ffmpeg capturing to " + path_,
         false);
  try {
    sound_.finish();
  } catch (const OutputError& e) {
    fail(e.what(), false);
  }
  if (sound_.hasSound()) {
    std::vector<std::string> args = FfmpegQuietArgs();
    args.insert(args.end(), {"-i", FfmpegFileArg(video_tmp_), "-i", FfmpegFileArg(sound_tmp_),
                             "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"});
    if (isH264File(path_)) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.push_back(FfmpegFileArg(path_));
    pid_t pid = -1;
    const int rc = SpawnFfmpeg(args, -1, false, pid, log_fd_);
    if (rc != 0) fail(FfmpegNotStarted(rc), false);
    const int mux_status = WaitForProcess(pid);
    if (!ProcessSucceeded(mux_status))
      fail("ffmpeg failed (" + ProcessStatusText(mux_status) + ") writing " + path_, true);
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
  const std::string said = LastLogLine(log_fd_);
  throw OutputError(said.empty() ? message : message + " (ffmpeg: " + said + ")");
}

void VideoCapture::removeTemporaries() {
  std::error_code ec;
  fs::remove(video_tmp_, ec);
  fs::remove(sound_tmp_, ec);
}

}  // namespace sf::output
