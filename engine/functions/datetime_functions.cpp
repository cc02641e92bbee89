/*
 * Converts between instants, held as milliseconds since the epoch, and their text. What needs the
 * current instant goes through evaluationMillis, which asks the environment's evaluator for its
 * EvaluationInstant, so calls within one evaluation agree. $now and $fromMillis both end in
 * instantText and so treat pictures and timezones alike. Arguments of an unsuitable type give
 * Undefined, while a timezone text that cannot be parsed raises D3134.
 */
#include "functions/datetime_functions.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "evaluator/environment.h"
#include "evaluator/evaluator.h"
#include "functions/function_support.h"
#include "functions/picture_datetime.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

using Args = std::span<const Value>;

int64_t wallClockMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The instant of the evaluation that calls; the clock when no evaluator runs.
int64_t evaluationMillis(Environment& env) {
  const Evaluator* evaluator = env.evaluator();
  return evaluator ? evaluator->instant().millis() : wallClockMillis();
}

// Undefined and null leave an optional text argument out; other non-strings
// make the call give Undefined.
bool optionalText(const Value& v, std::optional<StringView>& text) {
  // For Undefined and null the text stays unset but the result is still true, so callers tell
  // "left out" from "wrong type".
  if (v.isString()) text = v.asString();
  return v.isString() || v.isUndefined() || v.isNull();
}

int offsetOf(const std::optional<StringView>& timezone) {
  if (!timezone) return 0;
  std::optional<int> offset = parseTimezoneOffset(*timezone);
  if (!offset) throw JsonataException("D3134", "Timezone format is invalid: " + toUtf8(*timezone), 0);
  return *offset;
}

// An instant as $fromMillis writes it.
Value instantText(int64_t millis, const Value& picture, const Value& timezone) {
  std::optional<StringView> pictureText, timezoneText;
  if (!optionalText(picture, pictureText) || !optionalText(timezone, timezoneText)) return Value();
  // The offset is worked out only after both type checks, so a picture of the wrong type gives
  // Undefined even beside a malformed timezone.
  int offset = offsetOf(timezoneText);
  return Value::string(pictureText ? formatDateTime(millis, *pictureText, offset)
                                   : formatIsoDateTime(millis, offset));
}

// Reals are truncated toward zero; those beyond the 64-bit range (and NaN)
// name no instant.
std::optional<int64_t> millisOf(const Value& v) {
  if (v.isInteger()) return v.asInteger();
  if (!v.isReal()) return std::nullopt;
  double t = std::trunc(v.asReal());
  // The upper bound is exclusive because 2^63 does not fit in int64_t, while -2^63 does. Writing
  // the test as a negated range also catches NaN, which fails both comparisons. For example,
  // -1500.9 passes as -1500.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
  return int64_t(t);
}

Value _millis(Args, const Value&, Environment& env) {
  return Value::integer(evaluationMillis(env));
}

Value _now(Args args, const Value&, Environment& env) {
  return instantText(evaluationMillis(env), argumentAt(args, 0), argumentAt(args, 1));
}

Value _fromMillis(Args args, const Value& context, Environment&) {
  std::optional<int64_t> millis = millisOf(argumentOrContext(args, context));
  if (!millis) return Value();
  return instantText(*millis, argumentAt(args, 1), argumentAt(args, 2));
}

Value _toMillis(Args args, const Value&, Environment& env) {
  const Value& timestamp = argumentAt(args, 0);
  std::optional<StringView> picture;
  if (!timestamp.isString() || !optionalText(argumentAt(args, 1), picture)) return Value();
  if (!picture) return Value::integer(parseIsoDateTime(timestamp.asString()));
  // The parser is handed the evaluation's instant rather than a fresh clock reading, so equal
  // calls within one evaluation work from the same moment.
  std::optional<int64_t> millis =
      parseDateTime(timestamp.asString(), *picture, evaluationMillis(env));
  return millis ? Value::integer(*millis) : Value();
}

}  // namespace

void DateTimeFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$now", &_now);
  env.registerFunction(u"$millis", &_millis);
  env.registerFunction(u"$fromMillis", &_fromMillis);
  env.registerFunction(u"$toMillis", &_toMillis);
}

int64_t EvaluationInstant::millis() {
  int64_t stamp = stamp_.load(std::memory_order_relaxed);
  if (stamp != kUnset) return stamp;
  int64_t now = wallClockMillis();
  // Whoever sets the stamp first wins; a racing reader then sees that instant.
  if (stamp_.compare_exchange_strong(stamp, now, std::memory_order_relaxed)) return now;
  // The failed exchange has loaded the stored value into stamp, so this returns the instant the
  // other thread set and drops the local clock reading.
  return stamp;
}

}  // namespace orvane
