// The JSON reader and writer: any bytes either read as a document or raise
// JsonError; what reads writes back (compact and pretty) to text that reads
// again to the same value, and writing that value again gives the same text.
#include "fuzz_support.h"
#include "orvane/json.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value doc;
  try {
    doc = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const JsonError&) {
    return 0;
  }
  std::string compact = writeJson(doc, JsonStyle::Compact);
  std::string pretty = writeJson(doc, JsonStyle::Pretty);
  try {
    std::string again = writeJson(parseJson(compact), JsonStyle::Compact);
    if (again != compact) fuzz::fuzzFailure("compact text changed on reading back:\n" + compact + "\n" + again);
    std::string fromPretty = writeJson(parseJson(pretty), JsonStyle::Compact);
    if (fromPretty != compact) fuzz::fuzzFailure("pretty text reads back differently:\n" + compact + "\n" + fromPretty);
  } catch (const JsonError& e) {
    fuzz::fuzzFailure(std::string("written text does not read back: ") + e.what() + "\n" + compact);
  }
  return 0;
}
