// Ordered parallel pipeline: one reader takes items in order, N workers turn
// them into results, and the caller's thread consumes the results strictly in
// item order, whichever worker finished first.
//
//   runOrderedPipeline<Item>(limits, read, makeWorker, consume)
//     read(Item&) -> bool        the reader; false ends the stream
//     makeWorker(int w) -> work  run once on each worker's own thread, before
//                                anything is read: the worker's own state
//                                (a cascade, buffers) lives in `work`
//     work(Item&) -> Result      on that worker's thread only
//     consume(Result&)           on the calling thread, in item order; may
//                                return bool: false ends the run there
//
// Requires: limits.workers >= 1, limits.window >= 0 (0: twice the workers),
// limits.waiting >= 0 (0: a quarter of the workers, plus two);
// Item default-constructible and movable, Result movable; makeWorker safe to
// call from several threads at once.
// Ensures:
// - Results reach consume in the order read delivered the items, and what is
//   consumed never depends on timing.
// - At most `window` items are in flight (from the start of their read to the
//   end of their consume), so memory stays flat in the stream's length, and at
//   most `waiting` of them are read (or being read) and not yet taken by a
//   worker: the window's slack lets workers run ahead of a slow item with their
//   results, while items (frames) read ahead cost memory and win nothing once
//   the reader keeps up.
// - An exception thrown by read or work for item k is rethrown from here once
//   items 0 .. k-1 have been consumed, as the sequential loop would; one from
//   consume is rethrown at once; one from makeWorker before anything is read
//   (the lowest failing worker's). Every thread is stopped and joined first,
//   and nothing later is consumed.
// - A false from consume ends the run after that item, as the end of the
//   stream would, and is no error: nothing later is consumed, reading stops
//   (with one worker nothing more is read), and the items in flight are
//   dropped, an error of theirs too. Before this returns every thread is
//   stopped and joined (a read or work under way runs to its end) and every
//   result not consumed is destroyed.
// - With one worker nothing is started: read, work and consume take turns on
//   the calling thread, exactly the sequential loop.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

struct PipelineLimits {
  int workers = 1;
  int window = 0;   // items in flight at most; 0: 2 * workers
  int waiting = 0;  // items read and not yet taken by a worker at most; 0: workers / 4 + 2
};

// The worker count for a thread option: 0 means one per core.
inline int workerCount(int threads) {
  if (threads > 0) return threads;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace ordered_pipeline_detail {

template <class Result>
struct Slot {
  bool ready = false;
  std::optional<Result> result;
  std::exception_ptr error;
};

// The state the reader, the workers and the consumer share, under one mutex.
template <class Item, class Result>
class Shared {
 public:
  Shared(size_t window, size_t waiting, int workers)
      : slots_(window), waiting_(waiting), setupErrors_(static_cast<size_t>(workers)) {}

  // Reader: waits for room in the window and among the items waiting for a
  // worker; false once the run is stopping.
  bool waitForRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    roomFreed_.wait(lock, [&] {
      return stopping_ || (started_ - consumed_ < slots_.size() && started_ - taken_ < waiting_);
    });
    if (stopping_) return false;
    started_++;
    return true;
  }
  void queue(Item&& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(read_++, std::move(item));
    itemQueued_.notify_one();
  }
  // The reader's last word: the stream ended before the item it had room for,
  // or reading that item threw (then the error takes that item's place).
  void endStream(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error) {
      Slot<Result>& slot = slots_[read_ % slots_.size()];
      slot.error = error;
      slot.ready = true;
      read_++;
    }
    ended_ = true;
    itemQueued_.notify_all();
    resultReady_.notify_all();
  }

  // Worker: the next item in read order, or false when there is none to come.
  bool take(size_t& index, std::optional<Item>& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    itemQueued_.wait(lock, [&] { return stopping_ || !queue_.empty() || ended_; });
    if (stopping_ || queue_.empty()) return false;
    index = queue_.front().first;
    item.emplace(std::move(queue_.front().second));
    queue_.pop_front();
    taken_++;
    roomFreed_.notify_one();
    return true;
  }
  void finish(size_t index, std::optional<Result>&& result, std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot<Result>& slot = slots_[index % slots_.size()];
    slot.result = std::move(result);
    slot.error = error;
    slot.ready = true;
    resultReady_.notify_all();
  }

  void workerReady(int worker, std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    setupErrors_[static_cast<size_t>(worker)] = error;
    workersReady_++;
    resultReady_.notify_all();
  }
  // Consumer: waits until every worker has its state; the lowest worker's
  // error, if any.
  std::exception_ptr waitForWorkers() {
    std::unique_lock<std::mutex> lock(mutex_);
    resultReady_.wait(lock, [&] { return workersReady_ == setupErrors_.size(); });
    for (const std::exception_ptr& error : setupErrors_) {
      if (error) return error;
    }
    return nullptr;
  }

  // Consumer: the next result in order, or false at the end of the stream.
  bool next(std::optional<Result>& result, std::exception_ptr& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot<Result>& slot = slots_[consumed_ % slots_.size()];
    resultReady_.wait(lock, [&] { return slot.ready || (ended_ && consumed_ == read_); });
    if (!slot.ready) return false;
    result = std::move(slot.result);
    error = slot.error;
    slot.ready = false;
    slot.result.reset();
    slot.error = nullptr;
    return true;
  }
  void consumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    consumed_++;
    roomFreed_.notify_one();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    roomFreed_.notify_all();
    itemQueued_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable roomFreed_, itemQueued_, resultReady_;
  std::vector<Slot<Result>> slots_;  // item k's result waits in slot k % window
  size_t waiting_;                   // reads begun and not yet taken, at most
  std::deque<std::pair<size_t, Item>> queue_;  // read, not yet taken, in read order
  std::vector<std::exception_ptr> setupErrors_;
  size_t workersReady_ = 0;
  size_t started_ = 0;   // reads begun
  size_t read_ = 0;      // items read (or failed to read)
  size_t taken_ = 0;     // items taken by a worker
  size_t consumed_ = 0;  // results consumed
  bool ended_ = false;
  bool stopping_ = false;
};

// Stops and joins every thread on the way out, also when an exception leaves.
template <class Shared>
class Threads {
 public:
  explicit Threads(Shared& shared) : shared_(shared) {}
  ~Threads() {
    shared_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  template <class Body>
  void start(Body&& body) {
    threads_.emplace_back(std::forward<Body>(body));
  }

 private:
  Shared& shared_;
  std::vector<std::thread> threads_;
};

// consume's answer: whether the run goes on.
template <class Consume, class Result>
bool consumeAndGoOn(Consume& consume, Result& result) {
  if constexpr (std::is_same_v<decltype(consume(result)), bool>) {
    return consume(result);
  } else {
    consume(result);
    return true;
  }
}

template <class Item, class Read, class MakeWorker, class Consume>
void runSequentially(Read& read, MakeWorker& makeWorker, Consume& consume) {
  auto work = makeWorker(0);
  for (;;) {
    std::optional<Item> item;
    item.emplace();
    if (!read(*item)) return;
    auto result = work(*item);
    item.reset();
    if (!consumeAndGoOn(consume, result)) return;
  }
}

}  // namespace ordered_pipeline_detail

template <class Item, class Read, class MakeWorker, class Consume>
void runOrderedPipeline(PipelineLimits limits, Read read, MakeWorker makeWorker, Consume consume) {
  using namespace ordered_pipeline_detail;
  using Work = decltype(makeWorker(0));
  using Result = std::decay_t<decltype(std::declval<Work&>()(std::declval<Item&>()))>;
  if (limits.workers < 1 || limits.window < 0 || limits.waiting < 0) {
    throw std::invalid_argument("pipeline needs a worker and a window");
  }
  if (limits.workers == 1) return runSequentially<Item>(read, makeWorker, consume);
  const size_t window = limits.window > 0 ? static_cast<size_t>(limits.window) : 2 * static_cast<size_t>(limits.workers);

  const size_t waiting = limits.waiting > 0 ? static_cast<size_t>(limits.waiting) : limits.workers / 4 + 2;
  Shared<Item, Result> shared(window, waiting, limits.workers);
  Threads<Shared<Item, Result>> threads(shared);
  for (int w = 0; w < limits.workers; w++) {
    threads.start([&shared, &makeWorker, w] {
      std::optional<Work> work;
      try {
        work.emplace(makeWorker(w));
      } catch (...) {
        shared.workerReady(w, std::current_exception());
        return;
      }
      shared.workerReady(w, nullptr);
      size_t index = 0;
      std::optional<Item> item;
      while (shared.take(index, item)) {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
          result.emplace((*work)(*item));
        } catch (...) {
          error = std::current_exception();
        }
        item.reset();  // the item's memory goes before its result waits for its turn
        shared.finish(index, std::move(result), error);
      }
    });
  }
  if (std::exception_ptr error = shared.waitForWorkers()) std::rethrow_exception(error);

  threads.start([&shared, &read] {
    while (shared.waitForRoom()) {
      std::optional<Item> item;
      try {
        item.emplace();
        if (!read(*item)) break;
      } catch (...) {
        shared.endStream(std::current_exception());
        return;
      }
      shared.queue(std::move(*item));
    }
    shared.endStream(nullptr);
  });

  std::optional<Result> result;
  std::exception_ptr error;
  while (shared.next(result, error)) {
    if (error) std::rethrow_exception(error);
    if (!consumeAndGoOn(consume, *result)) return;
    result.reset();
    shared.consumed();
  }
}
