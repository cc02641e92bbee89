// Bounds on one evaluation, shared by the facade (jsonata.h) and the
// evaluator: the deepest nesting of node evaluations, the stack an
// evaluation thread reserves for it, and the caller's time limit and
// cancellation flag.
//
//   orvane::EvaluationLimits limits;
//   limits.timeout = std::chrono::milliseconds(5000);
//   limits.cancel = &cancelFlag;   // std::atomic<bool>, set from another thread
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

namespace orvane {

inline constexpr int kMaxEvaluationDepth = 20000;
inline constexpr size_t kEvaluationStackBytes = size_t(512) << 20;

struct EvaluationLimits {
  std::optional<std::chrono::milliseconds> timeout;
  const std::atomic<bool>* cancel = nullptr;
};

}  // namespace orvane
