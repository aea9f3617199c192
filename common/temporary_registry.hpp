// The temporary files a run has made and not yet finished (committed or
// discarded), so that a run ended by a signal can remove them. safe_file.hpp
// remembers each temporary it makes and forgets it once it is renamed or removed.
//
// The list is process-wide by nature (what ends a run reaches nothing else). It
// is a fixed table of slots, each claimed with a lock-free atomic, so that
// remembering and forgetting are safe on any thread and removeRememberedTemporaries
// is safe in a signal handler too (it only uses atomics and unlink). A slot is
// written only by the one that claimed it: no path is read while it changes.
// Beyond the table's size, or for a path longer than PATH_MAX, a temporary is
// not remembered: an interrupt then leaves it behind.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace temporary_registry {

enum SlotState : int { kFree = 0, kClaimed = 1, kHeld = 2 };
constexpr int kSlots = 64;

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<unsigned long long> key{0};
  char path[PATH_MAX];
};

// FNV-1a: only to find a path's slot without reading the others' paths.
inline unsigned long long keyOf(const std::string& path) {
  unsigned long long hash = 14695981039346656037ull;
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

inline Slot* slots() {
  static_assert(std::atomic<int>::is_always_lock_free);
  static Slot table[kSlots];
  return table;
}

}  // namespace temporary_registry

inline void rememberTemporary(const std::string& path) {
  using namespace temporary_registry;
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; i++) {
    Slot& slot = slots()[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.key.store(keyOf(path), std::memory_order_relaxed);
    slot.state.store(kHeld, std::memory_order_release);
    return;
  }
}

inline void forgetTemporary(const std::string& path) {
  using namespace temporary_registry;
  const unsigned long long key = keyOf(path);
  for (int i = 0; i < kSlots; i++) {
    Slot& slot = slots()[i];
    if (slot.state.load(std::memory_order_acquire) != kHeld || slot.key.load(std::memory_order_relaxed) != key) continue;
    int expected = kHeld;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    bool found = path == slot.path;
    slot.state.store(found ? kFree : kHeld, std::memory_order_release);
    if (found) return;
  }
}

// Removes every remembered temporary. Every slot stays claimed, so nothing is
// remembered after this: it is the last thing a run does with its files.
inline void removeRememberedTemporaries() {
  using namespace temporary_registry;
  for (int i = 0; i < kSlots; i++) {
    Slot& slot = slots()[i];
    int expected = kHeld;
    if (slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      unlink(slot.path);
      continue;
    }
    expected = kFree;
    slot.state.compare_exchange_strong(expected, kClaimed);
  }
}
