/*
 * Holds the argument, truthiness and text rules that the built-in groups share, so that they agree
 * on edge cases. Default text is built by appendDefaultText, which walks containers itself and
 * leaves other values to appendScalarText. StopCheck reaches the evaluator through the
 * environment, and does nothing when there is none.
 */
#include "functions/function_support.h"

#include <cmath>
#include <vector>

#include "evaluator/environment.h"
#include "evaluator/evaluator.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

const Value& argumentAt(std::span<const Value> args, size_t i) {
  // Static, because the function returns a reference: a local Value would be gone by the time the
  // caller read it.
  static const Value undefined;
  return i < args.size() ? args[i] : undefined;
}

int64_t integerOption(const Value& v, std::string_view what) {
  if (v.isInteger()) return v.asInteger();
  if (v.isReal()) {
    double d = std::trunc(v.asReal());
    if (std::isnan(d)) return 0;
    // INT64_MAX has no exact double, so this literal rounds up to 2^63. Comparing with >=
    // therefore catches every value too large for the cast below, whose behaviour would otherwise
    // be undefined. NaN has already become 0, and -2.9 arrives here as -2.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  throw PlainError("Type error: " + std::string(what) + " must be a number");
}

bool isTruthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return v.asBoolean();
    case ValueKind::Integer: return v.asInteger() != 0;
    // NaN differs from 0.0 and so counts as true; negative zero equals it and counts as false.
    case ValueKind::Real: return v.asReal() != 0.0;
    case ValueKind::String: return !v.asString().empty();
    case ValueKind::Array: return !v.asArray().empty();
    case ValueKind::Object: return !v.asObject().empty();
    default: return true;
  }
}

static void appendAscii(String& out, const std::string& text) {
  out.append(text.begin(), text.end());
}

namespace {

// Writes a value that holds no items; containers are opened by the caller.
void appendScalarText(String& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: appendAscii(out, "undefined"); break;
    case ValueKind::Null: appendAscii(out, "null"); break;
    case ValueKind::Boolean: appendAscii(out, v.asBoolean() ? "true" : "false"); break;
    case ValueKind::Integer: appendAscii(out, std::to_string(v.asInteger())); break;
    case ValueKind::Real: appendAscii(out, realText(v.asReal(), true)); break;
    case ValueKind::String: out.append(v.asString()); break;
    default: out.append(v.asHeap()->toString()); break;
  }
}

}  // namespace

// Room for the text of any scalar but a string, and the punctuation around
// it, counted against the memory budget before it is appended.
constexpr size_t kScalarTextUnits = 32;

// An explicit stack of open containers: values built by expressions can nest
// far deeper than the C++ stack would allow a recursive walk.
void appendDefaultText(String& out, const Value& v) {
  struct Open {
    const Value* container;
    size_t next;
  };
  std::vector<Open> open;
  // Writes a scalar completely, but only the opening bracket of a container, which it pushes for
  // the loop below to finish. The stack keeps pointers to the items inside v, so v must not change
  // during the walk.
  auto begin = [&](const Value& item) {
    reserveItems(out, kScalarTextUnits + (item.isString() ? item.asString().size() : 0));
    if (item.isArray()) {
      out.push_back(u'[');
      open.push_back({&item, 0});
    } else if (item.isObject()) {
      out.push_back(u'{');
      open.push_back({&item, 0});
    } else {
      appendScalarText(out, item);
    }
  };
  begin(v);
  while (!open.empty()) {
    const Value& container = *open.back().container;
    // The position is advanced before begin runs, because begin may push onto the stack and move
    // its entries; no reference to an entry may be held across that call. For [1, [2]], round 0
    // writes "1", round 1 writes ", [" and pushes the inner array, and once that is closed round 2
    // finds i == size and writes the last "]".
    size_t i = open.back().next++;
    if (container.isArray()) {
      const Array& items = container.asArray();
      if (i == items.size()) {
        out.push_back(u']');
        open.pop_back();
        continue;
      }
      if (i > 0) out.append(u", ");
      begin(items[i]);
    } else {
      const Object& members = container.asObject();
      if (i == members.size()) {
        out.push_back(u'}');
        open.pop_back();
        continue;
      }
      if (i > 0) out.append(u", ");
      const auto& m = members.at(i);
      reserveItems(out, m.key.view().size() + 2);
      out.append(m.key.view());
      out.append(u": ");
      begin(m.value);
    }
  }
}

String defaultText(const Value& v) {
  String out;
  appendDefaultText(out, v);
  return out;
}

void StopCheck::now() {
  if (const Evaluator* evaluator = env_.evaluator()) evaluator->checkTimeAndCancel();
}

}  // namespace orvane
