// Evaluation: an expression, a NUL byte, then a JSON document (a small fixed
// document when the part is absent or does not read). Every evaluation runs
// with a time limit and a memory budget; it gives a value, which writes as
// JSON, or raises JsonataException or PlainError; never anything else.
#include <chrono>

#include "fuzz_support.h"
#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

using namespace orvane;

namespace {

const char* kDocument = R"({"a": [{"b": 1, "c": "x"}, {"b": 2.5, "c": [true, null]}],
  "s": "Hello, World", "n": -3, "o": {"k": {"k": {"k": 1}}}, "t": 1510067557121})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 2);
  Value input;
  try {
    input = parseJson(parts[1].empty() ? std::string_view(kDocument) : parts[1]);
  } catch (const JsonError&) {
    input = parseJson(kDocument);
  }
  EvaluationLimits limits;
  limits.timeout = std::chrono::milliseconds(250);
  // Well inside libFuzzer's memory limit (scripts/fuzz.sh: 2560 MB), so that
  // a lawful range or padding of millions of items stops with U1002
  // instead of ending the run as out of memory.
  limits.maxMemoryBytes = size_t(256) << 20;
  try {
    Value result = runWithEvaluationStack([&] {
      Jsonata query(fromUtf8(parts[0]));
      return query.evaluate(input, limits);
    });
    writeJson(result, JsonStyle::Compact);
  } catch (const JsonataException&) {
  } catch (const PlainError&) {
  }
  return 0;
}
