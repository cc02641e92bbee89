// Errors raised from more than one evaluator source.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/jsonata_exception.h"
#include "orvane/value.h"

namespace orvane {

// U1001 for an evaluation nested deeper than kMaxEvaluationDepth.
[[noreturn]] void throwStackOverflow(int64_t position);

// Counts one level of a recursive walk over a value (descendants, nested
// lists, equality, JSON text) and raises U1001 past kMaxEvaluationDepth
// levels, so a value nested deeper than the stack allows gives an error
// rather than a crash. The error carries the position of the innermost
// WalkAt, -1 without one.
class WalkDepthGuard {
 public:
  WalkDepthGuard();
  ~WalkDepthGuard();
  WalkDepthGuard(const WalkDepthGuard&) = delete;
  WalkDepthGuard& operator=(const WalkDepthGuard&) = delete;
};

// Names the node on whose behalf the walks below it run.
class WalkAt {
 public:
  explicit WalkAt(int64_t position);
  ~WalkAt();
  WalkAt(const WalkAt&) = delete;
  WalkAt& operator=(const WalkAt&) = delete;

 private:
  int64_t saved_;
};

// The position of the innermost WalkAt on this thread, -1 without one.
int64_t innermostWalkPosition();

// A JsonataException with the message's UTF-16 tail (a key, a value's text).
[[noreturn]] void throwWithText(const char* code, const std::string& message, StringView text,
                                int64_t position);

}  // namespace orvane
