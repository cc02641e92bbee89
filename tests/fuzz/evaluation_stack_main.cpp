// main() for the targets that evaluate expressions: runs libFuzzer itself on
// an evaluation stack, so that each input's evaluation runs right there
// instead of starting a thread of its own (which would cost most of the
// time of a small input).
#include <cstddef>
#include <cstdint>

#include "orvane/jsonata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size));

int main(int argc, char** argv) {
  int status = 0;
  orvane::runWithEvaluationStack([&] {
    status = LLVMFuzzerRunDriver(&argc, &argv, &LLVMFuzzerTestOneInput);
    return orvane::Value();
  });
  return status;
}
