// The one diagnostic log routine. Silent in release builds (NDEBUG); in
// debug builds it hands "tag: message" to the installed sink, or to stderr
// when none is installed.
//
//   debugLog("Utils", "search " + expression);
//   setDebugLogSink([](const std::string& line) { qDebug("%s", line.c_str()); });
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

void debugLog(std::string_view tag, std::string_view message);
void setDebugLogSink(std::function<void(const std::string&)> sink);

// True when debugLog writes anything (debug builds).
constexpr bool kDebugLogEnabled =
#ifdef NDEBUG
    false;
#else
    true;
#endif

}  // namespace orvane
