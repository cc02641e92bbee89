// Errors raised from more than one evaluator source.
#pragma once

#include <cstdint>
#include <string>

#include "values/jsonata_exception.h"
#include "values/value.h"

namespace orvane {

// U1001 for an evaluation nested deeper than kMaxEvaluationDepth.
[[noreturn]] void throwStackOverflow(int64_t position);

// Counts one level of a recursive walk over a value (descendants, nested
// lists, equality, JSON text) and raises U1001 at `position` past
// kMaxEvaluationDepth levels, so a value nested deeper than the stack allows
// gives an error rather than a crash.
class DepthGuard {
 public:
  explicit DepthGuard(int64_t position);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// A JsonataException with the message's UTF-16 tail (a key, a value's text).
[[noreturn]] void throwWithText(const char* code, const std::string& message, StringView text,
                                int64_t position);

}  // namespace orvane
