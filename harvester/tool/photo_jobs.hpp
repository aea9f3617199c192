// `tessaly --jobs N`: photos downloaded and searched on N worker threads, each
// with its own cascade and its own download file, and committed on the calling
// thread strictly in listing order, so that the standard output (timing figures
// aside), the crops, their numbers and "test.jpg" are those of the serial run. At
// most 2N photos are in flight; the scanner waits for the oldest beyond that.
//
// The scanner's lines for a photo (its tags, skip lines, its address) are held
// back and printed when the photo is committed, where the serial run prints them.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "common/cascade_lookup.hpp"
#include "harvester/listing_scanner.hpp"
#include "harvester/tool/harvest.hpp"
#include "harvester/tool/interruption.hpp"

// What is printed into a stream, taken out piece by piece as text.
class HeldLines {
 public:
  HeldLines() : file(open_memstream(&buffer, &size)) {}
  ~HeldLines() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  std::FILE* stream() const { return file; }
  // Everything printed since the last take.
  std::string take() {
    std::fflush(file);
    std::string text(buffer, size);
    std::rewind(file);  // the next flush gives the length from here on
    return text;
  }

 private:
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* file;
};

class PhotoJobs {
 public:
  PhotoJobs(int workers, const std::string& cascadeFile, const HarvestSetup& setup, HarvestTally& tally)
      : window(2 * static_cast<std::size_t>(workers)), setup(setup), tally(tally) {
    for (int i = 0; i < workers; ++i) threads.emplace_back([this, cascadeFile] { work(cascadeFile); });
  }
  ~PhotoJobs() {
    stop();
    for (const std::unique_ptr<Slot>& slot : inFlight) discardTemporary(slot->result.fetch.path);
  }
  PhotoJobs(const PhotoJobs&) = delete;
  PhotoJobs& operator=(const PhotoJobs&) = delete;

  void submit(PhotoJob job) {
    while (inFlight.size() >= window && !interruptSignal()) commitOldest();
    if (interruptSignal()) return;
    inFlight.push_back(std::make_unique<Slot>());
    inFlight.back()->job = std::move(job);
    std::lock_guard<std::mutex> lock(mutex);
    waiting.push_back(inFlight.back().get());
    changed.notify_all();
  }

  // Commits every photo still in flight, unless an interrupt arrives first.
  void finish() {
    while (!inFlight.empty() && !interruptSignal()) commitOldest();
  }

 private:
  struct Slot {
    PhotoJob job;
    PhotoResult result;
    std::exception_ptr failure;  // what escaped the search, rethrown on the calling thread
    bool done = false;
  };

  void work(const std::string& cascadeFile) {
    cv::CascadeClassifier cascade;
    loadCascade(cascade, cascadeFile);
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closing || !waiting.empty(); });
        if (closing) return;
        slot = waiting.front();
        waiting.pop_front();
      }
      PhotoResult result;
      std::exception_ptr failure;
      try {
        result = searchPhotoJob(slot->job, cascade, setup);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      slot->result = std::move(result);
      slot->failure = failure;
      slot->done = true;
      changed.notify_all();
    }
  }

  void commitOldest() {
    Slot& slot = *inFlight.front();
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.done; });
    }
    if (slot.failure) std::rethrow_exception(slot.failure);
    if (interruptSignal()) return;
    std::fputs(slot.job.preamble.c_str(), stdout);
    commitPhoto(slot.job, slot.result, tally);
    inFlight.pop_front();
  }

  // Photos not yet started are dropped; those under way end (a download ends at
  // once on an interrupt) and their downloads are removed by the destructor.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
      waiting.clear();
      changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }

  const std::size_t window;
  const HarvestSetup& setup;
  HarvestTally& tally;
  std::deque<std::unique_ptr<Slot>> inFlight;  // listing order; the calling thread's
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Slot*> waiting;  // guarded by mutex, as are the slots' results
  bool closing = false;
  std::vector<std::thread> threads;
};

inline void harvestInParallel(std::istream& inFile, const std::string& listingName, const std::string& cascadeFile,
                              int jobs, const HarvestSetup& setup, HarvestTally& tally) {
  HeldLines held;
  ListingScanner scanner;
  scanner.listingName = listingName;
  scanner.out = held.stream();
  PhotoJobs photoJobs(jobs, cascadeFile, setup, tally);
  scanner.downloadStep = [&](const std::string& srcURL, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<std::string>& tags) {
    photoJobs.submit({held.take(), unescapeAddress(srcURL), x, y, tags});
  };
  std::string strOneLine;
  while (!interruptSignal() && readListingLine(inFile, strOneLine)) scanner.scanLine(strOneLine);
  if (interruptSignal()) return;
  scanner.endListing();
  photoJobs.finish();
  if (interruptSignal()) return;
  std::fputs(held.take().c_str(), stdout);
}
