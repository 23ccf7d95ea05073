// The pool of PNG frame encoders and their one writer. See frame_writer.h.
#include "hosts/output/frame_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/temp_file.h"
#include "hosts/output/output_error.h"
#include "hosts/picture/png_writer.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

// Queued jobs per worker: enough that a worker never waits for the show, little memory.
constexpr size_t kJobsPerWorker = 1;
// Frames submitted but not yet written, per worker, before the show waits: a worker that the
// system holds back does not stall the others, and the encoded frames held stay few.
constexpr uint64_t kPendingPerWorker = 8;

// Writes the frame's file to `fd`: its head, its pixels and the end every file shares, in one
// call where the system takes them whole; 0, or the error number.
int writeFile(int fd, const FrameWriter::Done& d) {
  const std::vector<uint8_t>& end = picture::PngEnd();
  iovec parts[3] = {{const_cast<uint8_t*>(d.head.data()), d.head.size()},
                    {const_cast<uint8_t*>(d.pixels->data()), d.pixels->size()},
                    {const_cast<uint8_t*>(end.data()), end.size()}};
  iovec* part = parts;
  int left = 3;
  while (left > 0) {
    const ssize_t n = ::writev(fd, part, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Steps over what was written: whole parts, then into the next.
    size_t done = static_cast<size_t>(n);
    while (left > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --left;
    }
    if (left > 0) {
      part->iov_base = static_cast<uint8_t*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  return 0;
}

// A new unnamed file in the frame's folder holding its bytes whole, or none where the folder's
// file system has no unnamed files or the write fails.
FrameWriter::OwnedFd writeUnnamed(const FrameWriter::Done& d) {
  FrameWriter::OwnedFd file(files::CreateUnnamedBeside(d.path));
  if (file.get() < 0 || writeFile(file.get(), d) != 0) return {};
  return file;
}

// Names the unnamed file a worker wrote; false (nothing is left behind) when that fails.
bool nameUnnamed(FrameWriter::Done& d) {
  int err = files::CommitUnnamed(d.unnamed.get(), d.path, kFrameTempTag);
  if (::close(d.unnamed.release()) != 0 && err == 0) {
    err = errno;
    ::unlink(d.path.c_str());
  }
  return err == 0;
}

// Writes the frame's bytes into a new temporary beside `d.path` and renames it over that name;
// false with d.error naming the final file when that fails (nothing is left behind then).
bool writeFrame(FrameWriter::Done& d) {
  // The one name the folder takes for a frame written unnamed; where that fails, the frame
  // goes the named way, which says why it cannot.
  if (d.unnamed.get() >= 0 && nameUnnamed(d)) return true;
  std::string temp;
  const int fd = files::CreateTempBeside(d.path, kFrameTempTag, temp);
  if (fd < 0) {
    d.error = "cannot create " + d.path + ": " + std::strerror(errno);
    return false;
  }
  int err = writeFile(fd, d);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
  } else {
    err = files::CommitTemp(temp, d.path);
  }
  if (err == 0) return true;
  // The message names the file the user asked for, not the temporary.
  d.error = "cannot write " + d.path + ": " + std::strerror(err);
  return false;
}

}  // namespace

FrameWriter::OwnedFd& FrameWriter::OwnedFd::operator=(OwnedFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FrameWriter::OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int FrameWriter::OwnedFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FrameWriter::FrameWriter(std::string dir, PngKind kind, unsigned workers)
    : dir_(std::move(dir)), kind_(kind) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  const size_t slots = static_cast<size_t>(workers) * (kJobsPerWorker + 1);
  max_pending_ = workers * kPendingPerWorker;
  for (size_t i = 0; i < slots; ++i) free_.push_back(std::make_unique<Job>());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  writer_ = std::thread([this] { writeOut(); });
}

FrameWriter::~FrameWriter() {
  {
    std::lock_guard lock(done_mutex_);
    if (error_.empty()) error_ = "the frames were not finished";
    failed_ = true;  // what is not written yet is dropped
  }
  {
    std::lock_guard lock(jobs_mutex_);
    stopping_ = true;
  }
  job_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  {
    std::lock_guard lock(done_mutex_);
    writer_stopping_ = true;
  }
  next_done_.notify_all();
  writer_.join();
}

void FrameWriter::throwFailure() {
  reported_ = true;
  std::string error;
  {
    std::lock_guard lock(done_mutex_);
    error = error_;
  }
  throw OutputError(error);
}

bool FrameWriter::mayFill() const {
  return (!free_.empty() && submitted_ - renamed_ < max_pending_) || failed_;
}

void FrameWriter::submit(const Refresh& r) {
  if (filling_ == nullptr) {
    {
      std::unique_lock lock(jobs_mutex_);
      if (!mayFill()) {
        show_waits_ = true;
        slot_free_.wait(lock, [this] { return mayFill(); });
        show_waits_ = false;
      }
      if (!failed_) {
        filling_ = std::move(free_.back());
        free_.pop_back();
        filling_->count = 0;
      }
    }
    if (filling_ == nullptr) {
      if (reported_) return;
      throwFailure();
    }
  } else if (failed_) {
    if (reported_) return;
    throwFailure();
  }
  Frame& f = filling_->frames[filling_->count++];
  f.index = r.index;
  f.mode = r.mode;
  std::memcpy(f.dac.data(), r.dac, kDacSize);
  std::memcpy(f.vram.data(), r.vram, kPageSize);
  if (filling_->count == kFramesPerJob) queueFilling();
}

void FrameWriter::queueFilling() {
  {
    std::lock_guard lock(jobs_mutex_);
    filling_->first_order = submitted_;
    submitted_ += filling_->count;
    queue_.push_back(std::move(filling_));
  }
  job_ready_.notify_one();
}

void FrameWriter::finish() {
  if (filling_ != nullptr && filling_->count > 0) queueFilling();
  {
    std::unique_lock lock(jobs_mutex_);
    show_waits_ = true;
    slot_free_.wait(lock, [this] { return renamed_ == submitted_; });
    show_waits_ = false;
  }
  if (failed_ && !reported_) throwFailure();
}

void FrameWriter::wakeShow() {
  // renamed_ (or failed_) was stored before show_waits_ is read, and the show's thread sets
  // show_waits_ before it looks at them again (all sequentially consistent): either it sees
  // the new count, or this sees it waiting, and the lock then lets the wake-up come only
  // once it waits.
  if (!show_waits_) return;
  { std::lock_guard lock(jobs_mutex_); }
  slot_free_.notify_all();
}

void FrameWriter::work() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(jobs_mutex_);
      job_ready_.wait(lock, [this] { return queue_head_ < queue_.size() || stopping_; });
      if (queue_head_ == queue_.size()) return;  // stopping, nothing left
      job = std::move(queue_[queue_head_++]);
      if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
      }
    }
    for (int k = 0; k < job->count; ++k) {
      const Frame& f = job->frames[k];
      const uint64_t order = job->first_order + static_cast<uint64_t>(k);
      Done done;
      done.path = FramePath(dir_, f.index);
      if (!failed_) {
        const Refresh r{f.index, 0, f.dac.data(), f.vram.data(), f.mode};
        const PictureDigest digest =
            kind_ == PngKind::Palette ? DigestIndices(r) : DigestPicture(r);
        std::string failure;
        done.ok = EncodeRefreshPngHead(r, kind_, done.head, failure);
        if (done.ok) done.pixels = encoded_.find(digest);
        if (done.ok && done.pixels == nullptr) {
          auto pixels = std::make_shared<std::vector<uint8_t>>();
          done.ok = EncodeRefreshPngPixels(r, kind_, *pixels, failure);
          if (done.ok) {
            done.pixels = std::move(pixels);
            encoded_.keep(digest, done.pixels);
          }
        }
        if (!done.ok) done.error = "cannot write " + done.path + ": " + failure;
        if (done.ok) done.unnamed = writeUnnamed(done);
      }
      bool next = false;
      {
        std::lock_guard lock(done_mutex_);
        next = order == renamed_;
        done_.emplace(order, std::move(done));
      }
      if (next) next_done_.notify_one();
    }
    {
      std::lock_guard lock(jobs_mutex_);
      free_.push_back(std::move(job));
    }
    slot_free_.notify_all();
  }
}

void FrameWriter::writeOut() {
  std::unique_lock lock(done_mutex_);
  for (;;) {
    next_done_.wait(lock, [this] {
      return (!done_.empty() && done_.begin()->first == renamed_) || writer_stopping_;
    });
    if (done_.empty() || done_.begin()->first != renamed_) return;  // stopping, nothing left
    Done d = std::move(done_.begin()->second);
    done_.erase(done_.begin());
    if (d.ok && !failed_) {
      lock.unlock();
      d.ok = writeFrame(d);
      lock.lock();
    }
    if (!d.ok && !failed_ && !d.error.empty()) {
      error_ = d.error;
      failed_ = true;
    }
    ++renamed_;  // frames after a failure count as done (dropped), so that finish() returns
    if (show_waits_) {
      lock.unlock();
      wakeShow();
      lock.lock();
    }
  }
}

}  // namespace sf::output
