// DateTimeFunctions: $now, $millis, $fromMillis and $toMillis.
//
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   DateTimeFunctions::registerFunctions(*root);
//
// One evaluation sees one instant: the first $now() or $millis() reads the
// clock and every later call returns the same instant, until the facade
// starts the next evaluation with clearEvaluationTimestamp(). The stamp is
// process-wide and atomic, so the viewer's worker thread may own the
// evaluation while another thread clears it between evaluations.
//
//   DateTimeFunctions::clearEvaluationTimestamp();   // at the start of evaluate
//
// Pictures follow the XPath format-dateTime rules (picture_datetime.h);
// without one, instants are written and read as ISO 8601.
#pragma once

#include <cstdint>

namespace orvane {

class Environment;

class DateTimeFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

  // Forgets the evaluation timestamp; the next $now() or $millis() reads the clock.
  static void clearEvaluationTimestamp();

  // The evaluation timestamp in milliseconds since the epoch, read from the
  // clock when it is not set yet.
  static int64_t evaluationTimestamp();
};

}  // namespace orvane
