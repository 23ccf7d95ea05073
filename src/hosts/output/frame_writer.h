// The --frames output: one PNG per recorded refresh, encoded into memory by a pool of worker
// threads so that the show's thread only copies the picture, and named in the folder by one
// writer thread of its own: the names of a folder are made by one thread, so the workers never
// queue on the folder's lock. The queue between the show and the workers is bounded, and so
// are the encoded frames waiting for the writer: memory stays the same however long the run;
// when either is full the show's thread waits.
//
// Where the folder's file system has unnamed files (files/temp_file.h), a worker writes its
// frame into one of its own, which takes no name and so no folder lock, and the writer gives
// the complete files their names DIR/frame_NNNNNN.png in order. Elsewhere (or when that fails)
// the writer writes each frame into a hidden temporary of its own in the folder
// (".frame_NNNNNN.png.UNIQUE.part", never a name planted there, never shared with another run)
// and renames it when it is complete. Either way the frames appear in order, and a file under
// its final name is always whole. The first failure (a full disk, a folder that went away)
// stops the output: later frames are dropped, and the failure is thrown once, from submit() or
// finish(). The bytes of a file depend only on its refresh and the kind of PNG, never on the
// number of workers; so a page drawn again lately is not compressed again (encoded_frames.h).
//
// Thread rules: submit(), finish() and the destructor are called by one thread (the show's),
// which alone touches the job it is filling; the workers touch only their job, the unnamed
// files they make and the shared state under the two locks; the writer thread alone makes names
// in the folder. The job slots and the queue have a lock of their own, which the show's thread
// takes once a job: the encoded frames waiting for the writer are under the other, so the
// show's thread never queues behind the workers handing in frames.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/output/encoded_frames.h"
#include "hosts/output/frame_files.h"
#include "machine/machine.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

// The tag of the frames' temporaries.
inline constexpr const char* kFrameTempTag = "part";

class FrameWriter {
 public:
  // Writes into the existing folder `dir` with `workers` threads (0: one per core).
  FrameWriter(std::string dir, PngKind kind, unsigned workers = 0);
  // Stops the workers; frames not yet named are dropped and their temporaries removed.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Queues a copy of the refresh's picture; waits while the queue is full. Throws OutputError
  // when an earlier frame failed.
  void submit(const Refresh& r);
  // Waits until every queued frame is written. Throws OutputError when a frame failed and that
  // was not thrown already.
  void finish();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // An open descriptor, closed with its owner: an unnamed file vanishes with it.
  class OwnedFd {
   public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
    OwnedFd& operator=(OwnedFd&& o) noexcept;
    ~OwnedFd();
    int get() const { return fd_; }
    int release();

   private:
    int fd_ = -1;
  };

  // A frame encoded (or dropped), waiting to be written in order.
  struct Done {
    std::string path;
    std::vector<uint8_t> head;    // the file's head, with the palette
    EncodedFrames::Bytes pixels;  // its pixels, shared with the encoded frames kept
    // (picture::PngEnd() ends every file)
    bool ok = false;
    std::string error;
    OwnedFd unnamed;  // the unnamed file holding the file whole, where the worker made one
  };

 private:
  struct Frame {
    uint32_t index = 0;  // refresh index, for the file name
    VideoMode mode = VideoMode::Text;
    std::array<uint8_t, kDacSize> dac{};
    std::array<uint8_t, kPageSize> vram{};
  };
  // Frames go to the workers a few at a time, so that the show's thread wakes a worker once
  // for several frames: a wake-up costs the waking thread about as much as drawing a frame.
  static constexpr int kFramesPerJob = 4;
  struct Job {
    uint64_t first_order = 0;  // place of frames[0] in the run, from 0
    int count = 0;             // frames filled
    std::array<Frame, kFramesPerJob> frames{};
  };

  // Queues filling_ (the show's thread).
  void queueFilling();
  void work();
  // The writer thread: names (or writes and renames) the done frames in order until told to
  // stop.
  void writeOut();
  // Throws the failure once (the show's thread).
  void throwFailure();

  // Tells the show's thread, if it waits in submit() or finish(), that a frame was written
  // (the writer thread).
  void wakeShow();
  // Whether the show's thread may fill a job, or must throw; the caller holds jobs_mutex_.
  bool mayFill() const;

  const std::string dir_;
  const PngKind kind_;

  // The jobs: the show's thread and the workers.
  std::mutex jobs_mutex_;
  std::condition_variable job_ready_;        // a job was queued, or stopping_
  std::condition_variable slot_free_;        // a job slot came back, or a frame was written
  std::unique_ptr<Job> filling_;             // the show thread's job being filled, not queued
  std::vector<std::unique_ptr<Job>> free_;   // job slots not in use
  std::vector<std::unique_ptr<Job>> queue_;  // queued jobs, oldest first
  size_t queue_head_ = 0;                    // first job in queue_ not taken yet
  uint64_t submitted_ = 0;                   // frames queued so far
  uint64_t max_pending_ = 0;                 // submitted_ - renamed_ at most
  bool stopping_ = false;
  // The show's thread is waiting on slot_free_ (set under jobs_mutex_): the writer then takes
  // jobs_mutex_ before it wakes it, so that the wake-up is not lost.
  std::atomic<bool> show_waits_{false};

  // The encoded frames: the workers and the writer thread.
  std::mutex done_mutex_;
  std::condition_variable next_done_;  // a frame was encoded, or writer_stopping_
  std::map<uint64_t, Done> done_;      // encoded frames by order, not written yet
  bool writer_stopping_ = false;       // the workers are gone
  std::string error_;                  // the first failure, set once before failed_

  // Written under done_mutex_, read anywhere.
  std::atomic<uint64_t> renamed_{0};  // frames written or dropped, in order
  std::atomic<bool> failed_{false};

  bool reported_ = false;  // the show's thread threw the failure
  EncodedFrames encoded_;  // pictures seen lately, encoded once
  std::vector<std::thread> threads_;
  std::thread writer_;
};

}  // namespace sf::output
