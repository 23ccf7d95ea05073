// The two-band split: one helper thread, handed each split's lower band through counters (the
// splits posted, the lower bands taken, the lower bands done). Whichever side gets to the lower
// band first takes it, so a helper that is not running (its processor given to another
// process) never holds the caller up: the caller draws the band itself. Either side spins a
// while before it sleeps on its counter, so that the frames of a scene, which follow each other
// within tens of microseconds, pass without a system call, and yields its processor now and
// then while it spins, to whatever else would run there.
#include "render/row_bands.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define STARFOLD_ROW_BANDS_THREADS 0
#else
#define STARFOLD_ROW_BANDS_THREADS 1
#endif

#if STARFOLD_ROW_BANDS_THREADS
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#endif

#include <algorithm>

namespace sf::bands {

namespace {
thread_local bool one_thread = false;  // an OnThisThread lives on this thread
}  // namespace

OnThisThread::OnThisThread() : before_(one_thread) { one_thread = true; }
OnThisThread::~OnThisThread() { one_thread = before_; }

#if STARFOLD_ROW_BANDS_THREADS
namespace {

using Clock = std::chrono::steady_clock;

// How long a side spins before it sleeps: a little longer than the gap between two frames'
// drawing in a headless run, far shorter than a refresh in real time.
constexpr auto kSpinTime = std::chrono::microseconds(300);
// Splits this close together wake a sleeping helper: a scene's frames in a headless run or a
// replay, never a refresh apart (14 ms).
constexpr auto kCloseSplits = std::chrono::milliseconds(2);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `counter` no longer holds `old` and returns what it holds then: spinning, then
// sleeping on it with `sleeping` raised so that the other side knows to wake it.
uint32_t AwaitChange(const std::atomic<uint32_t>& counter, uint32_t old,
                     std::atomic<bool>& sleeping) {
  const Clock::time_point until = Clock::now() + kSpinTime;
  uint32_t now;
  for (int spins = 0; (now = counter.load(std::memory_order_acquire)) == old; ++spins) {
    if ((spins & 255) != 255) {
      Relax();
      continue;
    }
    if (Clock::now() < until) {
      std::this_thread::yield();
      continue;
    }
    sleeping.store(true, std::memory_order_seq_cst);
    counter.wait(old, std::memory_order_seq_cst);  // returns at once if it holds another value
    sleeping.store(false, std::memory_order_relaxed);
  }
  return now;
}

// Stores `value` and wakes the other side if it sleeps on `counter`.
void Publish(std::atomic<uint32_t>& counter, uint32_t value, const std::atomic<bool>& sleeping) {
  counter.store(value, std::memory_order_seq_cst);
  if (sleeping.load(std::memory_order_seq_cst)) counter.notify_one();
}

class Helper {
 public:
  Helper() {
    std::thread([this] { Loop(); }).detach();
  }

  // Draws a split with the helper; false, and nothing drawn, while another thread's split has
  // the helper.
  // With `weigh`, which band was done first moves the share of the next frame's weight.
  // Returns +1 where the caller was done first, -1 where the helper was, 0 where the caller
  // drew both bands; nullopt, and nothing drawn, while another thread's split has the helper.
  std::optional<int> Split(DrawBand draw, const void* context, int split, int whole, bool weigh) {
    if (in_use_.exchange(true, std::memory_order_acquire)) return std::nullopt;
    const int lean = SplitHeld(draw, context, split, whole, weigh);
    in_use_.store(false, std::memory_order_release);
    return lean;
  }

  int share() const { return share_.load(std::memory_order_relaxed); }

 private:
  int SplitHeld(DrawBand draw, const void* context, int split, int whole, bool weigh) {
    // A helper that fell asleep is woken only where splits follow each other closely (a
    // headless run, a seek's replay): in real time a scene draws a frame a refresh, one
    // thread draws it in well under the refresh, and a helper woken for it would spin
    // through the rest of the refresh.
    const Clock::time_point start = Clock::now();
    const bool close = start - last_split_ < kCloseSplits;
    last_split_ = start;
    if (!close && helper_sleeping_.load(std::memory_order_seq_cst)) {
      draw(context, 0, 0, split);
      draw(context, 1, split, whole);
      return 0;
    }
    draw_ = draw;
    context_ = context;
    begin_ = split;
    end_ = whole;
    const uint32_t job = posted_.load(std::memory_order_relaxed) + 1;
    Publish(posted_, job, helper_sleeping_);
    draw(context, 0, 0, split);
    if (Take(job)) {  // the helper has not got to it: draw it here
      draw(context, 1, split, whole);
      done_.store(job, std::memory_order_relaxed);
      return 0;
    }
    // The helper draws it; done_ holds the split before until it is done. Whichever band was
    // done first gets a larger share of the next frame.
    const bool helperFirst = done_.load(std::memory_order_acquire) == job;
    if (weigh)
      share_.store(
          std::clamp(share() + (helperFirst ? -kShareStep : kShareStep), kMinShare, kMaxShare),
          std::memory_order_relaxed);
    if (!helperFirst) AwaitChange(done_, job - 1, caller_sleeping_);
    return helperFirst ? -1 : 1;
  }

  void Loop() {
    // The latest split posted: one the caller finished alone while this thread was not
    // running is passed over.
    for (uint32_t job = 0;;) {
      job = AwaitChange(posted_, job, helper_sleeping_);
      if (!Take(job)) continue;  // the caller drew it, and reads nothing from here
      draw_(context_, 1, begin_, end_);
      Publish(done_, job, caller_sleeping_);
    }
  }

  // Whether this side is the first to take split `job`'s lower band. Every split before it was
  // taken by one side or the other before it was posted, so a side still holding an older
  // split's number takes nothing.
  bool Take(uint32_t job) {
    uint32_t before = job - 1;
    return taken_.compare_exchange_strong(before, job, std::memory_order_acq_rel);
  }

  // The caller's share of the weight of a frame, in 256ths: it follows the two threads' speeds.
  static constexpr int kShareStep = 2, kMinShare = 32, kMaxShare = 224;
  std::atomic<int> share_{kShareWhole / 2};
  std::atomic<bool> in_use_{false};  // a split holds the helper
  Clock::time_point last_split_{};   // when the split before began (the caller's, under in_use_)

  // The split being drawn: written before it is posted, read after.
  DrawBand draw_ = nullptr;
  const void* context_ = nullptr;
  int begin_ = 0, end_ = 0;
  std::atomic<uint32_t> posted_{0}, taken_{0}, done_{0};
  std::atomic<bool> helper_sleeping_{false}, caller_sleeping_{false};
};

// A child of fork() has no helper thread: it draws on its own thread.
std::atomic<bool> forked{false};

// The helper, started at the first call, or nullptr without a second processor. It is never
// destroyed: the thread may still be spinning on it while the process ends.
Helper* TheHelper() {
  static Helper* const helper = []() -> Helper* {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) return nullptr;
    pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); });
    return new Helper;
  }();
  return forked.load(std::memory_order_relaxed) ? nullptr : helper;
}

int Split(DrawBand draw, const void* context, int split, int whole, bool weigh) {
  if (Helper* helper = TheHelper(); helper != nullptr && !one_thread && split > 0 && split < whole)
    if (const std::optional<int> lean = helper->Split(draw, context, split, whole, weigh))
      return *lean;
  draw(context, 0, 0, split);
  draw(context, 1, split, whole);
  return 0;
}

}  // namespace

void DrawSplit(DrawBand draw, const void* context, int split) {
  Split(draw, context, split, kPageRows, true);
}

int SplitRange(DrawBand draw, const void* context, int split, int whole) {
  if (one_thread) {
    draw(context, 0, 0, whole);
    return 0;
  }
  return Split(draw, context, split, whole, false);
}

bool TwoThreads() { return TheHelper() != nullptr; }

int CallerShare() {
  const Helper* helper = TheHelper();
  return helper != nullptr ? helper->share() : kShareWhole / 2;
}

#else

int SplitRange(DrawBand draw, const void* context, int split, int whole) {
  if (one_thread) {
    draw(context, 0, 0, whole);
    return 0;
  }
  draw(context, 0, 0, split);
  draw(context, 1, split, whole);
  return 0;
}

void DrawSplit(DrawBand draw, const void* context, int split) {
  SplitRange(draw, context, split, kPageRows);
}

bool TwoThreads() { return false; }

int CallerShare() { return kShareWhole / 2; }

#endif

int Balance::Split(DrawBand draw, const void* context, int whole) {
  const int split = std::clamp(split_.load(std::memory_order_relaxed), 1, whole - 1);
  const int lean = SplitRange(draw, context, split, whole);
  split_.store(std::clamp(split + lean, 1, whole - 1), std::memory_order_relaxed);
  return lean;
}

}  // namespace sf::bands
