// The query-aware reader: an expression, a NUL byte, then a document. Read
// with the expression's input projection (serially, and in chunks on four
// threads), the document gives the same JsonError as the plain read, or a
// value over which the expression gives the same result or the same error
// as over the plain read's value.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

using namespace orvane;

namespace {

// What a read gives: the error's text, or nothing and the value.
struct Read {
  std::optional<std::string> error;
  Value value;
};

Read readWith(std::string_view text, const JsonReadOptions& options) {
  Read r;
  try {
    r.value = parseJson(text, options);
  } catch (const JsonError& e) {
    r.error = e.what();
  }
  return r;
}

// The outcome of the expression over a value as text; none when it cannot
// be compared (stopped by the time limit, which falls where it will). Each
// outcome has a query of its own: a top-level assignment stays bound in the
// query for its next evaluation.
std::optional<std::string> outcome(const String& expression, const Value& input) {
  EvaluationLimits limits;
  limits.timeout = std::chrono::milliseconds(250);
  limits.maxMemoryBytes = size_t(256) << 20;
  try {
    Jsonata query(expression);
    return "result " + writeJson(query.evaluate(input, limits), JsonStyle::Compact);
  } catch (const JsonataException& e) {
    if (e.code() == "U1001") return std::nullopt;
    return "error " + e.toString();
  } catch (const PlainError& e) {
    return "plain error " + e.toString();
  }
}

// Results that differ from run to run whatever was read.
bool varies(std::string_view expression) {
  for (const char* name : {"$random", "$shuffle", "$now", "$millis"})
    if (expression.find(name) != std::string_view::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 2);
  if (varies(parts[0])) return 0;
  String expression = fromUtf8(parts[0]);
  std::unique_ptr<Jsonata> query;
  try {
    query = std::make_unique<Jsonata>(expression);
  } catch (const JsonataException&) {
    return 0;
  }
  std::shared_ptr<const JsonProjection> projection = query->inputProjection();
  Read plain = readWith(parts[1], JsonReadOptions{});
  JsonReadOptions projected;
  projected.projection = projection.get();
  JsonReadOptions parallel = projected;
  parallel.parallelBytes = 0;
  parallel.chunkBytes = 1;
  parallel.threads = 4;
  std::optional<std::string> expected;
  if (!plain.error) expected = outcome(expression, plain.value);
  for (const JsonReadOptions* options : {&projected, &parallel}) {
    const char* how = options == &projected ? "projected" : "projected in parallel";
    Read r = readWith(parts[1], *options);
    if (plain.error || r.error) {
      if (plain.error != r.error)
        fuzz::fuzzFailure(std::string(how) + " read differs: plain " + plain.error.value_or("(a value)") +
                          ", " + how + " " + r.error.value_or("(a value)"));
      continue;
    }
    std::optional<std::string> got = outcome(expression, r.value);
    if (expected && got && *expected != *got)
      fuzz::fuzzFailure(std::string("the query over the ") + how + " read differs:\n" + *expected + "\n" + *got);
  }
  return 0;
}
