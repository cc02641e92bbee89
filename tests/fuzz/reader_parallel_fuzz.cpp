// The parallel reader: any bytes, read in chunks on four threads (every
// array split, however small), give the same JsonError as the serial read,
// or a value that writes as the same text.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "orvane/json.h"

using namespace orvane;

namespace {

// The compact text of what the read gives, or its error's text.
std::string readAs(std::string_view text, const JsonReadOptions& options) {
  try {
    return "value " + writeJson(parseJson(text, options), JsonStyle::Compact);
  } catch (const JsonError& e) {
    return std::string("error ") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string serial = readAs(text, JsonReadOptions{});
  JsonReadOptions options;
  options.parallelBytes = 0;
  options.chunkBytes = 1;
  options.threads = 4;
  std::string parallel = readAs(text, options);
  if (parallel != serial) fuzz::fuzzFailure("the parallel read differs:\n" + serial + "\n" + parallel);
  return 0;
}
