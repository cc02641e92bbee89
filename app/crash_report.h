// The application-wide crash-report facility.
//
// Start-up builds one configuration per build mode and installs them; the
// facility keeps the one of the running build (debug: a console handler, no
// custom parameters; release: the e-mail handler when the deployment
// configures one, else the console handler, and the custom parameters
// below). install() also hooks std::terminate and the fatal signals.
// Unhandled failures reach report(), which drops a report that repeats
// within the duplicate window, starts every handler on a worker thread and
// returns at once; a handler still running after the handler time-out is
// abandoned. report() never throws.
//
//   CrashReportConfig debug = CrashReporter::debugConfig();
//   CrashReportConfig release = CrashReporter::releaseConfig(
//       CrashReporter::customParameters(offsetHours, zoneName, "1.2.0", "7", "Linux"));
//   CrashReporter::install(debug, release);
//   ...
//   catch (const std::exception& e) { CrashReporter::report(e); }
//
// customParameters gives, in this order: timeZoneOffset ("-5"), timeZoneName,
// appName ("Orvane"), appVersion ("1.2.0, buildNumber:7"), platform, ipInfo
// ("unknown").
//
// A fatal signal (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL) cannot run the
// handlers: it writes a short record (signal, time, the parameters taken at
// install) to stderr and appends it to crashFilePath(), then ends the
// process with the signal's default action. std::terminate reports the
// pending exception through the handlers, waits for them, writes the same
// short record and aborts.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using ReportParameters = std::vector<std::pair<std::string, std::string>>;

struct CrashReport {
  std::string error;       // the error's text form
  std::string stackTrace;  // where it was reported from
  ReportParameters device;
  ReportParameters application;
  ReportParameters custom;
};

// One way of delivering a report (console, e-mail). handle() returns whether
// the report was delivered; it runs on a worker thread and must not throw.
class ReportHandler {
 public:
  virtual ~ReportHandler() = default;
  virtual std::string name() const = 0;
  virtual bool handle(const CrashReport& report) = 0;
};

// Prints the error and its stack trace to stderr; parameters are not printed.
class ConsoleReportHandler : public ReportHandler {
 public:
  std::string name() const override { return "console"; }
  bool handle(const CrashReport& report) override;
};

enum class ReportMode { silent };

struct CrashReportConfig {
  ReportMode mode = ReportMode::silent;
  std::vector<std::shared_ptr<ReportHandler>> handlers;
  ReportParameters customParameters;
  std::chrono::milliseconds handlerTimeout{5000};
  std::chrono::milliseconds duplicateWindow{3000};
  std::string screenshotPath;  // empty: no screenshots
};

class CrashReporter {
 public:
  // Keeps the configuration of the running build mode (NDEBUG: release).
  static void install(CrashReportConfig debug, CrashReportConfig release);
  // Keeps `config` whatever the build mode.
  static void install(CrashReportConfig config);
  static bool installed();
  static const CrashReportConfig& config();

  // False when the report was dropped as a repeat.
  static bool report(const std::exception& error);
  static bool report(std::string_view error);
  // Returns once every report started so far has finished or been abandoned.
  static void waitForHandlers();

  // The debug configuration: silent, one console handler, no parameters.
  static CrashReportConfig debugConfig();
  // The release configuration: silent, the e-mail handler when the SMTP
  // settings of the environment are complete (else the console handler),
  // the given custom parameters. Logs which it is.
  static CrashReportConfig releaseConfig(ReportParameters customParameters);

  static ReportParameters customParameters(int timeZoneOffsetHours, const std::string& timeZoneName,
                                           const std::string& version, const std::string& buildNumber,
                                           const std::string& platform);
  // Whole hours of a UTC offset in seconds, the fraction dropped (+5:30 gives 5).
  static int wholeHours(int offsetSeconds) { return offsetSeconds / 3600; }

  // Taken at install: the system and this build.
  static ReportParameters deviceParameters();
  static ReportParameters applicationParameters();

  // Where fatal records are appended: crash.log in the application's data
  // directory.
  static std::string crashFilePath();

  // Counts reports handed to handlers (for tests and the log).
  static int deliveredCount();
};

}  // namespace orvane
