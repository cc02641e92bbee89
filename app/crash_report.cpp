/*
 * Turns an error into a CrashReport and hands it to the configured handlers without holding up the
 * caller. install() gathers the parameters and stores them with the configuration in one shared
 * State; report() copies what it needs under the lock and passes the copies to a detached thread.
 * That thread runs dispatch(), which gives each handler a thread of its own, and ends with
 * finishReport(), which lowers the running count. waitForHandlers() sleeps on that count and is
 * also run at normal program exit, so reports in flight get their time before the process ends.
 */
#include "crash_report.h"

#include <execinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "convert/debug_log.h"
#include "crash_hooks.h"
#include "crash_mail.h"
#include "dialogs.h"
#include "mail_settings.h"

namespace orvane {
namespace {

constexpr const char* kTag = "CrashReporter";

// report() raises running and finishReport() lowers it, signalling idle each time. lastDeadline is
// the latest deadline among the accepted reports and bounds the wait.
struct State {
  std::mutex mutex;
  std::condition_variable idle;
  bool installed = false;
  CrashReportConfig config;
  ReportParameters device;
  ReportParameters application;
  std::string lastError;
  std::chrono::steady_clock::time_point lastTime{};
  int delivered = 0;
  int running = 0;  // reports whose handlers have not all finished or been abandoned
  std::chrono::steady_clock::time_point lastDeadline{};
};

// Built on first use. install() and report() both touch it before they register the exit wait, and
// exit work runs in reverse order, so the wait runs while this object still exists.
State& state() {
  static State s;
  return s;
}

// Lists the innermost frame first, beginning with this function itself, and stops at 64 frames.
std::string stackTrace() {
  void* frames[64];
  int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  std::string trace;
  for (int i = 0; i < count; ++i) {
    trace.append("#").append(std::to_string(i)).append(" ");
    // backtrace_symbols returns null when it cannot allocate; each frame is then listed as a
    // question mark.
    trace.append(symbols ? symbols[i] : "?").append("\n");
  }
  // The strings live in the same block as the array, so one free releases them all.
  free(symbols);
  return trace;
}

// Owned jointly by dispatch() and one handler's thread, so a thread that ends after the deadline
// can still lock and write it although dispatch() has returned.
struct HandlerRun {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool delivered = false;
};

// Starts every handler on a thread of its own and waits for them until the
// deadline; a handler past it is left to finish alone.
void dispatch(const std::vector<std::shared_ptr<ReportHandler>>& handlers,
              const std::shared_ptr<const CrashReport>& report, std::chrono::milliseconds timeout) {
  // One deadline serves all handlers: with 5000 ms and two handlers that hang, the wait ends after
  // about 5 s, not 10.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::pair<std::shared_ptr<HandlerRun>, std::string>> runs;
  for (const auto& handler : handlers) {
    auto run = std::make_shared<HandlerRun>();
    try {
      // The captured copies keep the handler, the report and the run alive for a detached thread
      // that outlives this call.
      std::thread([handler, report, run] {
        bool ok = false;
        // An exception leaving a thread function would call std::terminate; here it counts as not
        // delivered.
        try {
          ok = handler->handle(*report);
        } catch (...) {
        }
        std::lock_guard lock(run->mutex);
        run->finished = true;
        run->delivered = ok;
        run->done.notify_all();
      }).detach();
      runs.emplace_back(run, handler->name());
    } catch (const std::system_error&) {
      debugLog(kTag, "cannot start the " + handler->name() + " handler");
    }
  }
  for (auto& [run, name] : runs) {
    std::unique_lock lock(run->mutex);
    // The predicate is tested before giving up, so a handler that has already finished passes even
    // when an earlier one used up the time.
    if (!run->done.wait_until(lock, deadline, [&run = run] { return run->finished; })) {
      debugLog(kTag, "abandoned the " + name + " handler after " + std::to_string(timeout.count()) + " ms");
    } else if (!run->delivered) {
      debugLog(kTag, "the " + name + " handler did not deliver the report");
    }
  }
}

void finishReport() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The count changes under the lock that waitForHandlers() holds while testing it, so the wake-up
  // cannot be missed.
  --s.running;
  s.idle.notify_all();
}

// Writes one indented line for each parameter, such as "  platform: Linux", the application's
// before the custom ones. install() passes the text to the fatal hooks, so nothing has to be
// gathered during a crash.
std::string noteOf(const ReportParameters& application, const ReportParameters& custom) {
  std::string note;
  for (const ReportParameters* list : {&application, &custom}) {
    for (const auto& [name, value] : *list) note += "  " + name + ": " + value + "\n";
  }
  return note;
}

std::string handlerNames(const CrashReportConfig& config) {
  std::string names;
  for (const auto& handler : config.handlers) names += (names.empty() ? "" : ", ") + handler->name();
  return names.empty() ? "none" : names;
}

void waitAtExit() { CrashReporter::waitForHandlers(); }

// Reports still being mailed when the program ends get their time-out.
void waitForReportsAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(waitAtExit); });
}

}  // namespace

bool ConsoleReportHandler::handle(const CrashReport& report) {
  std::fprintf(stderr, "Unhandled error: %s\n%s", report.error.c_str(), report.stackTrace.c_str());
  std::fflush(stderr);
  return true;
}

void CrashReporter::install(CrashReportConfig debug, CrashReportConfig release) {
  install(kDebugLogEnabled ? std::move(debug) : std::move(release));
}

void CrashReporter::install(CrashReportConfig config) {
  ReportParameters device = deviceParameters();
  ReportParameters application = applicationParameters();
  // The note and the names are read from config here because it is moved into the state below.
  std::string note = noteOf(application, config.customParameters);
  std::string names = handlerNames(config);
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.config = std::move(config);
    s.device = std::move(device);
    s.application = std::move(application);
    s.lastError.clear();
    s.installed = true;
  }
  waitForReportsAtExit();
  installFatalHooks(crashFilePath(), note);
  debugLog(kTag, std::string("reports of this ") + (kDebugLogEnabled ? "debug" : "release") +
                     " build go to: " + names);
}

bool CrashReporter::installed() { return state().installed; }
const CrashReportConfig& CrashReporter::config() { return state().config; }

int CrashReporter::deliveredCount() {
  std::lock_guard lock(state().mutex);
  return state().delivered;
}

bool CrashReporter::report(const std::exception& error) { return report(std::string_view(error.what())); }

bool CrashReporter::report(std::string_view error) {
  try {
    State& s = state();
    auto report = std::make_shared<CrashReport>();
    std::vector<std::shared_ptr<ReportHandler>> handlers;
    std::chrono::milliseconds timeout;
    {
      std::lock_guard lock(s.mutex);
      auto now = std::chrono::steady_clock::now();
      // lastTime moves only when a report is accepted, so repeats do not extend the window. With
      // 3000 ms, the same error at 0, 2000 and 3500 ms is accepted, dropped and accepted again.
      if (s.installed && error == s.lastError && now - s.lastTime < s.config.duplicateWindow) return false;
      s.lastError = std::string(error);
      s.lastTime = now;
      // Before install() there is no configuration to follow: the error goes to the console, with
      // the default time-out and no check for repeats.
      handlers = s.installed
                     ? s.config.handlers
                     : std::vector<std::shared_ptr<ReportHandler>>{std::make_shared<ConsoleReportHandler>()};
      timeout = s.config.handlerTimeout;
      report->device = s.device;
      report->application = s.application;
      report->custom = s.config.customParameters;
      // Counted on acceptance, whatever the handlers later achieve.
      ++s.delivered;
      // Raised before the worker starts, so a wait that begins right after report() returns
      // already includes this report.
      ++s.running;
      // The later deadline is kept, in case a newly installed configuration has a shorter time-out
      // than a report still running.
      s.lastDeadline = std::max(s.lastDeadline, now + timeout);
    }
    waitForReportsAtExit();
    report->error = std::string(error);
    // Taken on the reporting thread; the worker's own stack would show only the dispatch.
    report->stackTrace = stackTrace();
    std::shared_ptr<const CrashReport> shared = std::move(report);
    try {
      std::thread([handlers, shared, timeout] {
        dispatch(handlers, shared, timeout);
        finishReport();
      }).detach();
    } catch (const std::system_error&) {
      // Without a worker thread the handlers are awaited here, which holds the caller for up to
      // the time-out.
      dispatch(handlers, shared, timeout);
      finishReport();
    }
    return true;
  } catch (...) {
    return false;
  }
}

void CrashReporter::waitForHandlers() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  // Each report ends by its deadline; the margin covers the dispatch itself.
  auto limit = s.lastDeadline + std::chrono::seconds(1);
  // Returns at once when nothing is running. A last report accepted at 10 s with a 5 s time-out
  // sets the limit at 16 s.
  s.idle.wait_until(lock, limit, [&s] { return s.running == 0; });
}

CrashReportConfig CrashReporter::debugConfig() {
  CrashReportConfig config;
  config.handlers.push_back(std::make_shared<ConsoleReportHandler>());
  return config;
}

CrashReportConfig CrashReporter::releaseConfig(ReportParameters customParameters) {
  CrashReportConfig config;
  SmtpSettingsLoad load = loadSmtpSettingsFromEnvironment();
  debugLog(kTag, "release builds: " + load.status);
  if (load.settings) {
    // The SMTP session gets the same limit that dispatch() waits for, 5000 ms by default.
    config.handlers.push_back(std::make_shared<EmailReportHandler>(*load.settings, config.handlerTimeout));
  } else {
    // No e-mail: the console at least shows the error.
    config.handlers.push_back(std::make_shared<ConsoleReportHandler>());
  }
  config.customParameters = std::move(customParameters);
  return config;
}

ReportParameters CrashReporter::customParameters(int timeZoneOffsetHours, const std::string& timeZoneName,
                                                 const std::string& version, const std::string& buildNumber,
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

ReportParameters CrashReporter::deviceParameters() {
  return {
      {"operatingSystem", QSysInfo::prettyProductName().toStdString()},
      {"kernel", (QSysInfo::kernelType() + " " + QSysInfo::kernelVersion()).toStdString()},
      {"cpuArchitecture", QSysInfo::currentCpuArchitecture().toStdString()},
      {"windowSystem", QGuiApplication::platformName().toStdString()},
      {"locale", QLocale::system().name().toStdString()},
  };
}

ReportParameters CrashReporter::applicationParameters() {
  return {
      {"name", QCoreApplication::applicationName().toStdString()},
      {"version", VersionDialog::version().toStdString()},
      {"buildNumber", VersionDialog::buildNumber().toStdString()},
      {"buildMode", kDebugLogEnabled ? "debug" : "release"},
      {"qtVersion", qVersion()},
  };
}

std::string CrashReporter::crashFilePath() {
  // Qt builds this location from the organization and application names, so they must be set
  // before install() asks for the path.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // An empty path tells the caller that no directory could be found or created.
  if (dir.isEmpty() || !QDir().mkpath(dir)) return {};
  return QDir(dir).filePath("crash.log").toStdString();
}

}  // namespace orvane
