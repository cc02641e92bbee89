// Regular expressions through the pattern functions: a pattern, a NUL byte,
// flag letters, a NUL byte and a subject. The pattern is written as a literal
// (its slashes escaped) into $match, $replace and $split over the subject,
// evaluated with a time limit: a value or JsonataException or PlainError,
// nothing else.
#include <chrono>

#include "fuzz_support.h"
#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"
#include "orvane/value.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 3);
  std::string literal = "/";
  for (char c : parts[0]) {
    if (c == '/' && (literal.size() == 1 || literal.back() != '\\')) literal += '\\';
    literal += c;
  }
  if (literal.back() == '\\') literal += '\\';
  literal += '/';
  for (char c : parts[1])
    if (c >= 'a' && c <= 'z') literal += c;
  std::string expression = "[$match(s, " + literal + "), $replace(s, " + literal + ", \"<$1$0>\"), $split(s, " +
                           literal + ", 5), $contains(s, " + literal + ")]";
  Object members;
  members.set(Key(u"s"), Value::string(fromUtf8(parts[2])));
  Value input = Value::object(std::move(members));
  EvaluationLimits limits;
  limits.timeout = std::chrono::milliseconds(250);
  try {
    Value result = runWithEvaluationStack([&] {
      Jsonata query(fromUtf8(expression));
      return query.evaluate(input, limits);
    });
    writeJson(result, JsonStyle::Compact);
  } catch (const JsonataException&) {
  } catch (const PlainError&) {
  }
  return 0;
}
