// The memory budget of the evaluation running on this thread.
//
// Every place that builds a value whose size the expression decides (ranges,
// sequences and constructors, strings joined, padded or replaced, results of
// the higher-order functions) calls reserveMemory, or reserveItems for a
// growing list, before it allocates:
//
//   reserveItems(out, inner.size());      // out is about to take inner's items
//   out.insert(out.end(), inner.begin(), inner.end());
//   reserveMemory(textBytes(width));      // a string of `width` code units
//
// What counts: 16 bytes per list item (sizeof(Value)), 2 per UTF-16 code unit,
// Object::kMemberBytes per object member, plus the block the list grows
// into. Those are only what the evaluation builds, never freed again in the
// count, so when the count reaches the budget the real growth of the heap
// since the evaluation began is measured and replaces it: garbage built and
// dropped (a string grown a character at a time by $reduce) does not use the
// budget up, while values kept (and what they cost beyond the count:
// scopes, headers) do. A value that does not fit raises U1002 before
// its allocation. The evaluator also measures the heap every 1,048,576 node
// evaluations, for what is built without being counted (texts made by
// built-in functions are counted once made). Outside an evaluation with a
// budget the calls do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvane/value.h"

namespace orvane {

class MemoryBudget {
 public:
  // `callPosition` names the running function call, for errors raised by
  // built-in functions (which know no position of their own).
  MemoryBudget(size_t bytes, const int64_t* callPosition);
  void reserve(size_t bytes, int64_t position) {
    if (bytes <= room_) room_ -= bytes;
    else measure(bytes, position);
  }
  size_t bytes() const { return budget_; }
  // Compares the heap's growth with the budget now: U1002 when it is past.
  // For what is built without being counted, so that it cannot grow far
  // beyond the budget unseen; the evaluator calls it now and then.
  void check(int64_t position) { measure(0, position); }

 private:
  void measure(size_t bytes, int64_t position);
  [[noreturn]] void exceeded(int64_t position) const;

  size_t budget_;
  size_t room_;        // what may be counted before the heap is measured again
  size_t roomAtMeasure_;
  size_t countAtMeasure_ = 0;
  bool measured_ = false;
  size_t heapAtStart_ = 0;  // heap in use at the first measurement
  size_t countAtStart_ = 0;  // and the count then
  const int64_t* callPosition_;
};

namespace detail {
extern thread_local MemoryBudget* runningBudget;
}

// Makes `budget` the running evaluation's for the scope's lifetime.
class MemoryBudgetScope {
 public:
  explicit MemoryBudgetScope(MemoryBudget* budget)
      : saved_(std::exchange(detail::runningBudget, budget)) {}
  ~MemoryBudgetScope() { detail::runningBudget = saved_; }
  MemoryBudgetScope(const MemoryBudgetScope&) = delete;
  MemoryBudgetScope& operator=(const MemoryBudgetScope&) = delete;

 private:
  MemoryBudget* saved_;
};

// Counts `bytes` about to be built; U1002 at `position` (by default the
// innermost WalkAt, else the running call) when they do not fit.
inline void reserveMemory(size_t bytes, int64_t position = -1) {
  if (MemoryBudget* b = detail::runningBudget) b->reserve(bytes, position);
}

// The bytes of `units` UTF-16 code units (saturating).
constexpr size_t textBytes(size_t units) {
  return units > SIZE_MAX / 2 ? SIZE_MAX : units * 2;
}

// Before `out` (a std::vector or a String) grows by n items: counts the
// block it grows into, when it must.
template <class Container>
inline void reserveItems(Container& out, size_t n, int64_t position = -1) {
  if (out.capacity() - out.size() >= n) return;
  constexpr size_t item = sizeof(typename Container::value_type);
  size_t grown = out.size() + (n > out.size() ? n : out.size());
  reserveMemory(grown > SIZE_MAX / item ? SIZE_MAX : grown * item, position);
}

}  // namespace orvane
