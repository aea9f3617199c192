#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ordered_pipeline.hpp"

namespace {

using namespace std::chrono_literals;

// Reads the items 0 .. count - 1.
struct CountingReader {
  int count;
  int next = 0;
  bool operator()(int& item) {
    if (next == count) return false;
    item = next++;
    return true;
  }
};

// What a worker did with one item: the item, and which worker state did it on
// which thread.
struct Done {
  int item;
  const void* state;
  std::thread::id thread;
};

// Waits until `ready` holds or ten seconds pass; the answer says which.
template <class Ready>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Ready ready) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, 10s, ready);
}

}  // namespace

// Workers sleep pseudo-random times (some items take 20 times longer than
// others), so results finish in a scrambled order; they are consumed in item
// order all the same, each worker keeps its own state on its own thread.
TEST(OrderedPipeline, ConsumesInItemOrderWhateverOrderWorkersFinish) {
  struct Case {
    int workers, window, items;
  } cases[] = {{2, 0, 120}, {4, 0, 200}, {8, 3, 150}, {15, 0, 300}, {3, 1, 60}, {4, 64, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", window " + std::to_string(c.window));
    std::vector<Done> consumed;
    auto makeWorker = [](int) {
      return [state = std::make_unique<int>(0)](int& item) {
        unsigned mix = static_cast<unsigned>(item) * 2654435761u;
        std::this_thread::sleep_for(std::chrono::microseconds(mix % 7 == 0 ? 2000 : mix % 100));
        ++*state;
        return Done{item, state.get(), std::this_thread::get_id()};
      };
    };
    runOrderedPipeline<int>({c.workers, c.window}, CountingReader{c.items}, makeWorker,
                            [&](Done& done) { consumed.push_back(done); });
    ASSERT_EQ(consumed.size(), static_cast<size_t>(c.items));
    std::map<const void*, std::set<std::thread::id>> threadsOfState;
    for (int i = 0; i < c.items; i++) {
      EXPECT_EQ(consumed[static_cast<size_t>(i)].item, i);
      threadsOfState[consumed[static_cast<size_t>(i)].state].insert(consumed[static_cast<size_t>(i)].thread);
    }
    EXPECT_LE(threadsOfState.size(), static_cast<size_t>(c.workers));
    for (const auto& [state, threads] : threadsOfState) EXPECT_EQ(threads.size(), 1u);
  }
}

// The worker of each even item waits until the next item is done, so every
// pair finishes in reverse: consuming in finishing order would show it.
TEST(OrderedPipeline, ALaterItemFinishingFirstWaitsForItsTurn) {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<int> finished;
  std::vector<int> consumed;
  auto makeWorker = [&](int) {
    return [&](int& item) {
      if (item % 2 == 0) {
        EXPECT_TRUE(waitFor(mutex, changed, [&] { return finished.count(item + 1) > 0; }));
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished.insert(item);
      changed.notify_all();
      return item;
    };
  };
  runOrderedPipeline<int>({2, 2}, CountingReader{40}, makeWorker, [&](int& item) { consumed.push_back(item); });
  std::vector<int> expected;
  for (int i = 0; i < 40; i++) expected.push_back(i);
  EXPECT_EQ(consumed, expected);
}

// In flight: from the start of an item's read to the end of its consume. The
// reader runs ahead of a consumer that holds the first item back, but by no
// more than the window.
TEST(OrderedPipeline, KeepsAtMostTheWindowInFlightAndUsesAllOfIt) {
  struct Case {
    int workers, window, expectedWindow;
  } cases[] = {{2, 0, 4}, {4, 0, 8}, {4, 1, 1}, {3, 5, 5}, {15, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", window " + std::to_string(c.window));
    std::mutex mutex;
    std::condition_variable changed;
    int readsStarted = 0, consumedCount = 0, maxInFlight = 0;
    auto read = [&, reader = CountingReader{100}](int& item) mutable {
      {
        std::lock_guard<std::mutex> lock(mutex);
        readsStarted++;
        maxInFlight = std::max(maxInFlight, readsStarted - consumedCount);
        changed.notify_all();
      }
      return reader(item);
    };
    auto makeWorker = [](int) { return [](int& item) { return item; }; };
    auto consume = [&](int& item) {
      // All of the window is read ahead while the first item waits.
      if (item == 0) {
        EXPECT_TRUE(waitFor(mutex, changed, [&] { return readsStarted == c.expectedWindow; }));
      }
      std::lock_guard<std::mutex> lock(mutex);
      consumedCount++;
    };
    runOrderedPipeline<int>({c.workers, c.window}, read, makeWorker, consume);
    EXPECT_EQ(consumedCount, 100);
    EXPECT_EQ(maxInFlight, c.expectedWindow);
  }
}

// Workers held at a gate take one item each; the reader then reads ahead only
// `waiting` more (or up to the window, if that is smaller), however large the
// window, and the run ends as usual once the gate opens.
TEST(OrderedPipeline, ReadsAheadOfBusyWorkersOnlyTheWaitingItems) {
  struct Case {
    int workers, window, waiting, expectedReads;
  } cases[] = {{4, 0, 0, 7}, {15, 0, 0, 20}, {2, 0, 1, 3}, {4, 20, 10, 14}, {4, 5, 3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", window " + std::to_string(c.window) + ", waiting " +
                 std::to_string(c.waiting));
    std::mutex mutex;
    std::condition_variable changed;
    int readsStarted = 0;
    bool open = false;
    auto read = [&, reader = CountingReader{60}](int& item) mutable {
      {
        std::lock_guard<std::mutex> lock(mutex);
        readsStarted++;
        changed.notify_all();
      }
      return reader(item);
    };
    auto makeWorker = [&](int) {
      return [&](int& item) {
        waitFor(mutex, changed, [&] { return open; });
        return item;
      };
    };
    std::thread gate([&] {
      EXPECT_TRUE(waitFor(mutex, changed, [&] { return readsStarted == c.expectedReads; }));
      std::this_thread::sleep_for(50ms);  // time for a read too many to begin
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(readsStarted, c.expectedReads);
      open = true;
      changed.notify_all();
    });
    int consumed = 0;
    runOrderedPipeline<int>({c.workers, c.window, c.waiting}, read, makeWorker, [&](int&) { consumed++; });
    gate.join();
    EXPECT_EQ(consumed, 60);
  }
}

// An exception of the item k's read or work reaches the caller after exactly
// the items before k were consumed, as in the sequential loop; one of consume
// ends the run at once. Either way no worker is left running.
TEST(OrderedPipeline, DeliversAnErrorInItsItemsPlaceAndStopsEveryThread) {
  enum Where { kRead, kWork, kConsume };
  struct Case {
    Where where;
    int at;
    int workers;
  } cases[] = {{kWork, 0, 4},  {kWork, 37, 4},  {kWork, 37, 1},  {kWork, 99, 8},   {kRead, 0, 4}, {kRead, 51, 4},
               {kRead, 51, 1}, {kConsume, 0, 4}, {kConsume, 23, 4}, {kConsume, 23, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("where " + std::to_string(c.where) + ", at " + std::to_string(c.at) + ", workers " +
                 std::to_string(c.workers));
    std::atomic<int> working{0};
    std::vector<int> consumed;
    auto read = [&, reader = CountingReader{100}](int& item) mutable {
      if (c.where == kRead && reader.next == c.at) throw std::runtime_error("read " + std::to_string(c.at));
      return reader(item);
    };
    auto makeWorker = [&](int) {
      return [&](int& item) {
        working++;
        std::this_thread::sleep_for(std::chrono::microseconds(item % 3 == 0 ? 900 : 100));
        working--;
        if (c.where == kWork && item == c.at) throw std::runtime_error("work " + std::to_string(c.at));
        return item;
      };
    };
    auto consume = [&](int& item) {
      if (c.where == kConsume && item == c.at) throw std::runtime_error("consume " + std::to_string(c.at));
      consumed.push_back(item);
    };
    const std::string expected = std::string(c.where == kRead ? "read " : c.where == kWork ? "work " : "consume ") +
                                 std::to_string(c.at);
    try {
      runOrderedPipeline<int>({c.workers, 0}, read, makeWorker, consume);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_EQ(working.load(), 0);
    ASSERT_EQ(consumed.size(), static_cast<size_t>(c.at));
    for (int i = 0; i < c.at; i++) EXPECT_EQ(consumed[static_cast<size_t>(i)], i);
  }
}

namespace {

// Takes a while over the item, a third of the items nine times longer than the
// rest, so that later items often finish first; counts the items under way.
void workUnevenly(int item, std::atomic<int>& working) {
  working++;
  std::this_thread::sleep_for(std::chrono::microseconds(item % 3 == 0 ? 900 : 100));
  working--;
}

// A result that counts how many results are alive.
class Counted {
 public:
  Counted(int item, std::atomic<int>& live) : item(item), live_(&live) { ++*live_; }
  Counted(Counted&& other) noexcept : item(other.item), live_(other.live_) { ++*live_; }
  Counted& operator=(Counted&& other) noexcept {
    item = other.item;
    return *this;
  }
  ~Counted() { --*live_; }
  int item;

 private:
  std::atomic<int>* live_;
};

}  // namespace

// A consumer that has had enough (of an interrupted run, say) ends the run at
// its item: that item and those before it consumed, no error even when a later
// item fails, no read begun once the window is used up, no worker running and
// no result alive (the caller's files in them are gone) when the run returns.
TEST(OrderedPipeline, AConsumerThatSaysStopEndsTheRunWithoutAnError) {
  struct Case {
    int workers, stopAt, failAt;  // failAt: an item whose work throws; -1: none
  } cases[] = {{1, 0, -1}, {1, 23, 24}, {4, 0, -1}, {4, 23, -1}, {4, 23, 24}, {4, 99, -1}, {8, 50, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", stop at " + std::to_string(c.stopAt) + ", fail at " +
                 std::to_string(c.failAt));
    std::atomic<int> working{0}, reads{0}, live{0};
    std::vector<int> consumed;
    auto read = [&, reader = CountingReader{100}](int& item) mutable {
      reads++;
      return reader(item);
    };
    auto makeWorker = [&](int) {
      return [&](int& item) {
        workUnevenly(item, working);
        if (item == c.failAt) throw std::runtime_error("work " + std::to_string(item));
        return Counted(item, live);
      };
    };
    auto consume = [&](Counted& result) {
      consumed.push_back(result.item);
      return result.item != c.stopAt;
    };
    EXPECT_NO_THROW(runOrderedPipeline<int>({c.workers, 0}, read, makeWorker, consume));
    std::vector<int> expected;
    for (int i = 0; i <= c.stopAt; i++) expected.push_back(i);
    EXPECT_EQ(consumed, expected);
    if (c.workers == 1) {
      EXPECT_EQ(reads.load(), c.stopAt + 1);
    } else {
      EXPECT_LE(reads.load(), c.stopAt + 2 * c.workers);
    }
    EXPECT_EQ(working.load(), 0);
    EXPECT_EQ(live.load(), 0);
  }
}

// A worker whose state cannot be built (a cascade that does not load, say)
// stops the run before anything is read; the lowest such worker's error wins.
TEST(OrderedPipeline, AWorkerThatCannotStartStopsTheRunBeforeReading) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    std::atomic<int> reads{0};
    auto read = [&](int& item) {
      reads++;
      item = 0;
      return false;
    };
    auto makeWorker = [](int w) {
      if (w == 0 || w == 2) throw std::runtime_error("worker " + std::to_string(w));
      return [](int& item) { return item; };
    };
    try {
      runOrderedPipeline<int>({workers, 0}, read, makeWorker, [](int&) {});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "worker 0");
    }
    EXPECT_EQ(reads.load(), 0);
  }
}

TEST(OrderedPipeline, OneWorkerIsTheSequentialLoopOnTheCallingThread) {
  std::vector<std::string> events;
  std::set<std::thread::id> threads;
  auto note = [&](const std::string& event) {
    events.push_back(event);
    threads.insert(std::this_thread::get_id());
  };
  auto read = [&, reader = CountingReader{3}](int& item) mutable {
    note("read");
    return reader(item);
  };
  auto makeWorker = [&](int w) {
    note("worker " + std::to_string(w));
    return [&](int& item) {
      note("work " + std::to_string(item));
      return item * 10;
    };
  };
  runOrderedPipeline<int>({1, 0}, read, makeWorker, [&](int& result) { note("consume " + std::to_string(result)); });
  EXPECT_EQ(events, (std::vector<std::string>{"worker 0", "read", "work 0", "consume 0", "read", "work 1",
                                              "consume 10", "read", "work 2", "consume 20", "read"}));
  EXPECT_EQ(threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

TEST(OrderedPipeline, EmptyStreamsAndBadLimits) {
  for (int workers : {1, 4}) {
    int consumed = 0;
    runOrderedPipeline<int>({workers, 0}, CountingReader{0}, [](int) { return [](int& i) { return i; }; },
                            [&](int&) { consumed++; });
    EXPECT_EQ(consumed, 0) << workers;
  }
  for (PipelineLimits bad : {PipelineLimits{0, 0}, PipelineLimits{-1, 0}, PipelineLimits{2, -1}, PipelineLimits{2, 0, -1}}) {
    EXPECT_THROW(runOrderedPipeline<int>(bad, CountingReader{3}, [](int) { return [](int& i) { return i; }; },
                                         [](int&) {}),
                 std::invalid_argument);
  }
  EXPECT_EQ(workerCount(3), 3);
  EXPECT_EQ(workerCount(0), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}
