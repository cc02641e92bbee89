// The tokenizer and parser: any text either gives a syntax tree (which dumps
// as text) or raises JsonataException; no other exception, no crash.
#include "fuzz_support.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  String expression = fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    Jsonata query(expression);
    if (query.syntaxTree().empty()) fuzz::fuzzFailure("a parsed expression dumps as no text");
  } catch (const JsonataException&) {
  }
  return 0;
}
