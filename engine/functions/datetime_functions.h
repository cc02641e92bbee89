// DateTimeFunctions: $now, $millis, $fromMillis and $toMillis.
//
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   DateTimeFunctions::registerFunctions(*root);
//
// One evaluation sees one instant: the first $now() or $millis() reads the
// clock and every later call returns the same instant, until the evaluator
// starts the next evaluation. Each evaluator keeps its own EvaluationInstant,
// so engine objects on different threads evaluate side by side.
//
//   EvaluationInstant instant;
//   instant.clear();                 // at the start of an evaluation
//   int64_t ms = instant.millis();   // the same until the next clear()
//
// Pictures follow the XPath format-dateTime rules (picture_datetime.h);
// without one, instants are written and read as ISO 8601.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace orvane {

class Environment;

// The instant of one evaluation in milliseconds since the epoch. Atomic, so
// threads that race to set it first all see the one instant set.
class EvaluationInstant {
 public:
  // Forgets the instant; the next millis() reads the clock.
  void clear() { stamp_.store(kUnset, std::memory_order_relaxed); }
  int64_t millis();

 private:
  static constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();
  std::atomic<int64_t> stamp_{kUnset};
};

class DateTimeFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);
};

}  // namespace orvane
