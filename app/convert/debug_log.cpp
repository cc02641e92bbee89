/*
 * Keeps one process-wide sink behind a mutex. Replacing the sink and writing a line both take it,
 * so lines from several threads come out one at a time.
 */
#include "convert/debug_log.h"

#include <cstdio>
#include <mutex>

namespace orvane {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}

}  // namespace

void setDebugLogSink(std::function<void(const std::string&)> s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}

void debugLog(std::string_view tag, std::string_view message) {
  if constexpr (!kDebugLogEnabled) {
    (void)tag;
    (void)message;
    return;
  } else {
    std::string line;
    line.reserve(tag.size() + message.size() + 2);
    line.append(tag).append(": ").append(message);
    // Held while the sink runs, so a sink must not call debugLog or setDebugLogSink itself: the
    // mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (sink()) {
      sink()(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
}

}  // namespace orvane
