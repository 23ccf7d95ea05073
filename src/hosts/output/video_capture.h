// Capturing a headless run to a video file through ffmpeg (started as ffmpeg_process.h says). The
// picture is made here at the capture size, as the window shows it: the DAC's colours through a
// table of 32-bit words, then the sharp scaler (4:3 sizes of whole pixel blocks, such as
// 1600 x 1200, are exact blocks; others blend only the edges between pixels; a size that is not
// 4:3 gets the 4:3 picture centred between black bars). The words hold BT.709 Y'CbCr (yuv.h), so
// ffmpeg takes raw yuv420p video with nothing left to convert, at the display's exact rate,
// 25175000/359200 frames per second, or at 60 per second, each frame then the refresh on screen
// at that instant (no blending). .mp4, .m4v, .mov and .mkv files get H.264 (libx264, the chosen
// preset, CRF 18, tagged BT.709 limited range); other extensions get what ffmpeg chooses.
//
// The picture goes to a temporary file beside the target. When the run has sound, the samples
// go to a temporary WAV file, placed in time against the picture, and finish() runs ffmpeg a
// second time to put both into a third temporary (AAC for the H.264 files); that one, or
// without sound the picture's, is renamed to the target, so the target is only ever a whole
// video. Each temporary is a new file of its own (files/temp_file.h); they are removed in every
// case. An ffmpeg that takes no frame (or, at the end, writes nothing) for the settings' stall
// time is ended, and the capture fails with one line saying so.
//
// Thread rules: one thread (the show's) makes every call. Inside, a feeder thread makes the
// pictures and writes them to ffmpeg, so that the show goes on meanwhile; it shares only the
// queue of refreshes (under the lock) and is joined before the pipe is closed.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/output/capture_names.h"
#include "hosts/output/capture_settings.h"
#include "hosts/output/capture_sound.h"
#include "hosts/output/ffmpeg_process.h"
#include "hosts/picture/picture.h"
#include "machine/audio_sink.h"
#include "machine/machine.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

class VideoCapture {
 public:
  // Checks that ffmpeg can be started and creates the temporary sound file beside `path`;
  // throws OutputError when ffmpeg is missing or a file cannot be created. `clock` gives the
  // virtual time; `also` (may be null) receives the sound as well.
  VideoCapture(std::string path, std::function<int64_t()> clock, AudioSink* also,
               CaptureSettings settings = {});
  // Ends ffmpeg and removes the temporaries quietly when finish() did not run.
  ~VideoCapture();
  VideoCapture(const VideoCapture&) = delete;
  VideoCapture& operator=(const VideoCapture&) = delete;

  // Takes one refresh; starts ffmpeg at the first. Throws OutputError when ffmpeg cannot be
  // started or stops taking frames.
  void frame(const Refresh& r);
  // The sink the sound kit writes to.
  AudioSink* audio() { return sound_.get(); }
  // Completes the target; throws OutputError when ffmpeg or a file fails. Does nothing after a
  // failure was thrown already, and abandons the capture (see abandon()) when its sound failed,
  // since that failure was the run's line.
  void finish();
  // Ends ffmpeg and removes the temporaries without making the target; the target is left as
  // it was.
  void abandon();

  const std::string& path() const { return path_; }

 private:
  // A refresh as the display shows it, and how many frames of the video show it.
  struct Shot {
    VideoMode mode = VideoMode::Text;
    std::array<uint8_t, kPageSize> vram{};
    std::array<uint8_t, kDacSize> dac{};
    uint32_t repeats = 0;
  };
  static constexpr int kShots = 4;  // refreshes held or queued at most

  void startEncoder();
  // Ends the feeder thread: after it wrote what is queued (`drain`), or at once.
  void stopFeeder(bool drain);
  // The feeder thread: makes each queued refresh into the capture picture and writes it to
  // ffmpeg as many times as it is shown.
  void feed();
  void makePicture(const Shot& shot);
  // Queues the held refresh to be shown `repeats` times.
  void queueHeld(uint32_t repeats);
  // The feeder could not write: ends the encoder and throws.
  [[noreturn]] void feedFailed();
  // The show's time of video frame k at 60 frames per second.
  int64_t frameTime(uint64_t k) const;
  // Closes the pipe and waits for the encoder; returns its wait status, -1 without one.
  int stopEncoder();
  // Removes the temporaries, then throws `message`.
  [[noreturn]] void fail(const std::string& message);
  void removeTemporaries();
  // Creates a temporary beside the target into `temp`; its descriptor when `keep_open`, else
  // -1 (ffmpeg opens it by name). Fails naming the target.
  int makeTemp(const std::string& tag, std::string& temp, bool keep_open = false);
  // Waits under `lock` until `done()` or the feeder failed, ending the encoder when the feeder
  // has written no frame for the stall time.
  void waitForFeeder(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  // Waits for the ffmpeg `pid` writing `output`, ending it when the file has not grown for the
  // stall time; its wait status, -1 without one.
  int waitForEncoder(pid_t pid, const std::string& output);
  std::string stallText() const;
  static int64_t steadyNow();

  std::string path_;  // the target
  CaptureSettings settings_;
  std::string video_tmp_;  // the picture alone, same extension as the target
  std::string sound_tmp_;  // the sound as WAV
  std::string mux_tmp_;    // picture and sound together
  std::unique_ptr<CaptureSound> sound_;
  picture::PictureLayout layout_;  // where the 4:3 picture goes in the capture size
  picture::SharpScaler scaler_;
  // The feeder's own: the capture picture as it is made.
  std::vector<uint32_t> colours_;  // 320 x 200 words
  std::vector<uint32_t> picture_;  // width x height words, Y, Cb, Cr in the low bytes
  std::vector<uint8_t> planes_;    // the picture as ffmpeg takes it: yuv420p
  // The show thread's own: the last refresh taken, and the frames of the video given out.
  std::unique_ptr<Shot> held_;
  int64_t held_ns_ = 0;
  int64_t first_ns_ = 0;    // the show's time of the first refresh: video time 0
  uint64_t scheduled_ = 0;  // frames queued for the video so far
  // Shared under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Shot>> queue_;   // to be written, oldest first
  std::vector<std::unique_ptr<Shot>> spare_;  // free
  bool closing_ = false, aborting_ = false;
  bool feed_failed_ = false;
  bool feeder_exited_ = false;
  std::string feed_error_;
  std::thread feeder_;
  std::unique_ptr<SigpipeIgnored> sigpipe_ignored_;  // while the pipe is open
  std::FILE* pipe_ = nullptr;                        // ffmpeg's standard input, buffered
  pid_t encoder_ = -1;                               // the encoding ffmpeg, or none
  int log_fd_ = -1;                      // ffmpeg's messages (an unlinked file), for our one line
  std::atomic<uint64_t> frames_fed_{0};  // frames the feeder wrote to ffmpeg
  int64_t progress_ns_ = 0;              // steady time of the encoder's last progress
  bool stalled_ = false;                 // the encoder stopped taking frames and was ended
  bool started_ = false;                 // the first frame came
  bool done_ = false;                    // finished or failed; nothing more to do
};

}  // namespace sf::output
