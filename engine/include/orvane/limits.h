// Bounds on one evaluation, shared by the facade (jsonata.h) and the
// evaluator: the deepest nesting of node evaluations, the stack an
// evaluation thread reserves for it, the caller's time limit and
// cancellation flag, and the memory budget.
//
//   orvane::EvaluationLimits limits;
//   limits.timeout = std::chrono::milliseconds(5000);
//   limits.cancel = &cancelFlag;   // std::atomic<bool>, set from another thread
//   limits.maxMemoryBytes = size_t(256) << 20;
//
// The memory budget bounds what one evaluation builds: a range, a string
// joined, padded or replaced, a list or object made by a path, a
// constructor, a grouping or a higher-order function, that would take the
// evaluation past it stops before its allocation with U1002 "The evaluation
// needs more memory than its budget of N bytes". The evaluation counts 16
// bytes per list item, 2 per UTF-16 code unit and one member's size per
// object member it builds; once the count reaches the budget it measures
// the real growth of the process's heap since the evaluation began and goes
// on while that fits (so values built and dropped again do not use the
// budget up). It bounds the evaluation's values, not the input document.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

namespace orvane {

inline constexpr int kMaxEvaluationDepth = 20000;
inline constexpr size_t kEvaluationStackBytes = size_t(512) << 20;

// Half of the machine's physical memory (1 GiB where it cannot be read).
size_t defaultMemoryBudget();

struct EvaluationLimits {
  std::optional<std::chrono::milliseconds> timeout;
  const std::atomic<bool>* cancel = nullptr;
  size_t maxMemoryBytes = defaultMemoryBudget();
};

}  // namespace orvane
