#include "functions/function_support.h"

#include <cmath>

#include "values/jsonata_exception.h"
#include "values/text.h"

namespace orvane {

const Value& argumentAt(std::span<const Value> args, size_t i) {
  static const Value undefined;
  return i < args.size() ? args[i] : undefined;
}

int64_t integerOption(const Value& v, std::string_view what) {
  if (v.isInteger()) return v.asInteger();
  if (v.isReal()) {
    double d = std::trunc(v.asReal());
    if (std::isnan(d)) return 0;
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

void appendDefaultText(String& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: appendAscii(out, "undefined"); break;
    case ValueKind::Null: appendAscii(out, "null"); break;
    case ValueKind::Boolean: appendAscii(out, v.asBoolean() ? "true" : "false"); break;
    case ValueKind::Integer: appendAscii(out, std::to_string(v.asInteger())); break;
    case ValueKind::Real: appendAscii(out, realText(v.asReal(), true)); break;
    case ValueKind::String: out.append(v.asString()); break;
    case ValueKind::Array: {
      out.push_back(u'[');
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out.append(u", ");
        first = false;
        appendDefaultText(out, item);
      }
      out.push_back(u']');
      break;
    }
    case ValueKind::Object: {
      out.push_back(u'{');
      bool first = true;
      for (const auto& m : v.asObject()) {
        if (!first) out.append(u", ");
        first = false;
        out.append(m.key.view());
        out.append(u": ");
        appendDefaultText(out, m.value);
      }
      out.push_back(u'}');
      break;
    }
    default: out.append(v.asHeap()->toString()); break;
  }
}

String defaultText(const Value& v) {
  String out;
  appendDefaultText(out, v);
  return out;
}

}  // namespace orvane
