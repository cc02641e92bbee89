// The crash-report e-mail handler: mails each report over SMTP with libcurl,
// as plain text and HTML (multipart/alternative) with the error, the stack
// trace and the device, application and custom parameters.
//
//   SmtpSettingsLoad load = loadSmtpSettingsFromEnvironment();
//   if (load.settings) config.handlers.push_back(std::make_shared<EmailReportHandler>(*load.settings));
//
// The connection starts without TLS and must upgrade with STARTTLS, and the
// server's certificate and host name must verify, before the account is
// used; otherwise nothing is sent. Progress goes to the debug log as SMTP
// command verbs and reply codes, never a setting's value.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "crash_report.h"
#include "mail_settings.h"

namespace orvane {

class EmailReportHandler : public ReportHandler {
 public:
  // `timeout` bounds the whole SMTP session.
  explicit EmailReportHandler(SmtpSettings settings,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  std::string name() const override { return "e-mail"; }
  bool handle(const CrashReport& report) override;

 private:
  SmtpSettings settings_;
  std::chrono::milliseconds timeout_;
};

// The whole message (headers and both bodies, CRLF line ends). `token` makes
// the boundary and Message-ID unique.
std::string composeReportMail(const SmtpSettings& settings, const CrashReport& report, std::time_t date,
                              std::string_view token);

}  // namespace orvane
