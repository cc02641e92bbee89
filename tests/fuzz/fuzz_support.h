// Shared pieces of the libFuzzer targets in tests/fuzz.
//
// A target's input is raw bytes; targets that need two or more texts (an
// expression and a document, a picture and a value) take them separated by
// NUL bytes:
//
//   std::vector<std::string_view> parts = splitInput(data, size, 2);
//   // "a.b\0{\"a\":{\"b\":1}}" -> {"a.b", "{\"a\":{\"b\":1}}"}; missing parts are empty
//
// fuzzFailure() ends the run with a message, which libFuzzer reports as a
// crash and saves the input for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::fuzz {

inline std::vector<std::string_view> splitInput(const uint8_t* data, size_t size, size_t parts) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    size_t nul = all.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(all.substr(0, nul));
    all.remove_prefix(nul + 1);
  }
  out.push_back(all);
  while (out.size() < parts) out.push_back({});
  return out;
}

[[noreturn]] inline void fuzzFailure(const std::string& what) {
  std::fprintf(stderr, "fuzz target failure: %s\n", what.c_str());
  std::abort();
}

}  // namespace orvane::fuzz
