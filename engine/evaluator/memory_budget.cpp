#include "evaluator/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "evaluator/errors.h"
#include "orvane/limits.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_HEAP_FROM_SANITIZER 1
#endif

#if defined(ORVANE_HEAP_FROM_SANITIZER)
// The sanitizer's allocator counts what it hands out (every runtime has
// it; not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane {

namespace detail {
thread_local MemoryBudget* runningBudget = nullptr;
}

namespace {

// The heap is first measured once this much has been counted (or a
// sixteenth of a smaller budget), so that small evaluations never measure
// it, and what was counted before, taken as kept, leaves most of the
// budget to the measured growth.
constexpr size_t kFirstMeasure = size_t(4) << 20;

// Bytes the process's heap holds now (every thread's), when the allocator
// tells.
std::optional<size_t> heapInUse() {
#if defined(ORVANE_HEAP_FROM_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return std::nullopt;
#endif
}

}  // namespace

size_t defaultMemoryBudget() {
  static const size_t budget = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return size_t(1) << 30;
    return size_t(pages) / 2 * size_t(pageSize);
  }();
  return budget;
}

MemoryBudget::MemoryBudget(size_t bytes, const int64_t* callPosition)
    : budget_(bytes),
      room_(std::min(bytes / 16, kFirstMeasure)),
      roomAtMeasure_(room_),
      callPosition_(callPosition) {}

void MemoryBudget::measure(size_t bytes, int64_t position) {
  size_t count = countAtMeasure_ + (roomAtMeasure_ - room_);
  if (std::optional<size_t> heap = heapInUse()) {
    if (!measured_) {
      measured_ = true;
      heapAtStart_ = *heap;
      countAtStart_ = count;
    } else {
      count = countAtStart_ + (*heap > heapAtStart_ ? *heap - heapAtStart_ : 0);
    }
  }
  if (bytes > budget_ || count > budget_ - bytes) exceeded(position);
  countAtMeasure_ = count + bytes;
  room_ = roomAtMeasure_ = budget_ - countAtMeasure_;
}

void MemoryBudget::exceeded(int64_t position) const {
  if (position < 0) position = innermostWalkPosition();
  if (position < 0 && callPosition_) position = *callPosition_;
  throw JsonataException("U1002",
                         "The evaluation needs more memory than its budget of " +
                             std::to_string(budget_) + " bytes",
                         position);
}

}  // namespace orvane
