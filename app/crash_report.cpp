#include "crash_report.h"

#include <execinfo.h>

#include <cstdio>
#include <mutex>

#include "convert/debug_log.h"

namespace orvane {
namespace {

struct State {
  std::mutex mutex;
  bool installed = false;
  CrashReportConfig config;
  std::string lastError;
  std::chrono::steady_clock::time_point lastTime{};
  int delivered = 0;
};

State& state() {
  static State s;
  return s;
}

std::string stackTrace() {
  void* frames[64];
  int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  std::string trace;
  for (int i = 0; i < count; ++i) {
    trace.append("#").append(std::to_string(i)).append(" ");
    trace.append(symbols ? symbols[i] : "?").append("\n");
  }
  free(symbols);
  return trace;
}

}  // namespace

bool ConsoleReportHandler::handle(const CrashReport& report) {
  std::fprintf(stderr, "Unhandled error: %s\n%s", report.error.c_str(), report.stackTrace.c_str());
  std::fflush(stderr);
  return true;
}

void CrashReporter::install(CrashReportConfig debug, CrashReportConfig release) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.config = kDebugLogEnabled ? std::move(debug) : std::move(release);
  s.installed = true;
}

bool CrashReporter::installed() { return state().installed; }
const CrashReportConfig& CrashReporter::config() { return state().config; }
int CrashReporter::deliveredCount() { return state().delivered; }

void CrashReporter::report(const std::exception& error) { report(std::string_view(error.what())); }

void CrashReporter::report(std::string_view error) {
  State& s = state();
  CrashReport report;
  std::vector<std::shared_ptr<ReportHandler>> handlers;
  {
    std::lock_guard lock(s.mutex);
    auto now = std::chrono::steady_clock::now();
    if (s.installed && error == s.lastError && now - s.lastTime < s.config.duplicateWindow) return;
    s.lastError = std::string(error);
    s.lastTime = now;
    handlers = s.installed ? s.config.handlers
                           : std::vector<std::shared_ptr<ReportHandler>>{
                                 std::make_shared<ConsoleReportHandler>()};
    report.custom = s.config.customParameters;
    ++s.delivered;
  }
  report.error = std::string(error);
  report.stackTrace = stackTrace();
  for (const auto& handler : handlers) {
    try {
      handler->handle(report);
    } catch (...) {
      debugLog("CrashReporter", "handler " + handler->name() + " failed");
    }
  }
}

CrashReportConfig CrashReporter::debugConfig() {
  CrashReportConfig config;
  config.handlers.push_back(std::make_shared<ConsoleReportHandler>());
  return config;
}

CrashReportConfig CrashReporter::releaseConfig(ReportParameters customParameters) {
  CrashReportConfig config;
  // The e-mail handler joins here once the deployment's SMTP settings exist;
  // until then release reports go to the console.
  config.handlers.push_back(std::make_shared<ConsoleReportHandler>());
  config.customParameters = std::move(customParameters);
  return config;
}

ReportParameters CrashReporter::customParameters(int timeZoneOffsetHours,
                                                 const std::string& timeZoneName,
                                                 const std::string& version,
                                                 const std::string& buildNumber,
                                                 const std::string& platform) {
  return {
      {"timeZoneOffset", std::to_string(timeZoneOffsetHours)},
      {"timeZoneName", timeZoneName},
      {"appName", "Orvane"},
      {"appVersion", version + ", buildNumber:" + buildNumber},
      {"platform", platform},
      {"ipInfo", "unknown"},
  };
}

}  // namespace orvane
