// Reads one JSON file into values in a fresh process, the way the viewer and
// a query over `$` do, and prints the time and the memory the document keeps
// (resident memory after the read less before it, as a multiple of the text).
//
//   build/release/bench/read_file_bench FILE            # on every core
//   taskset -c 3 build/release/bench/read_file_bench FILE 1   # one thread
//
// One read per process on purpose: a second read would reuse pages the first
// freed and hide the page faults a viewer or orvane-cli pays.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "orvane/json.h"
#include "orvane/value.h"

namespace {

size_t residentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  size_t bytes = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmRSS:", 6) == 0) bytes = size_t(std::atoll(line + 6)) * 1024;
  std::fclose(status);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_file_bench FILE [THREADS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  orvane::JsonReadOptions options;
  if (argc > 2) options.threads = unsigned(std::atoi(argv[2]));
  size_t before = residentBytes();
  auto start = std::chrono::steady_clock::now();
  orvane::Value document = orvane::parseJson(text, options);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  size_t after = residentBytes();
  std::printf("%s: %.1f MB, %.0f ms, %.0f MB/s, document %.2f x the text\n", argv[1],
              double(text.size()) / 1e6, ms, double(text.size()) / ms / 1000,
              double(after - before) / double(text.size()));
  return document.isUndefined() ? 1 : 0;
}
