// SMTP settings of the crash-report e-mail handler. They belong to the
// deployment, are read once at start, and are never logged: status texts
// name settings, never their values.
//
//   SmtpSettingsLoad load = loadSmtpSettingsFromEnvironment();
//   debugLog("CrashReporter", load.status);
//   if (load.settings) handlers.push_back(std::make_shared<EmailReportHandler>(*load.settings));
//
// Settings, as environment variables:
//   ORVANE_SMTP_HOST      server host name or address (required)
//   ORVANE_SMTP_PORT      port, default 587; the connection starts without
//                         TLS and must upgrade with STARTTLS
//   ORVANE_SMTP_USER      account user name, also the sender address (required)
//   ORVANE_SMTP_NAME      sender display name (optional)
//   ORVANE_SMTP_PASSWORD  account password (required)
//   ORVANE_SMTP_TO        recipient addresses, comma-separated (required)
//   ORVANE_SMTP_SUBJECT   subject line (required)
//   ORVANE_SMTP_CA_FILE   PEM file of the authorities to trust instead of the
//                         system's, for servers with a private CA (optional)
// or ORVANE_SMTP_CONFIG naming a file of `NAME=value` lines with the same
// names ('#' starts a comment line; one pair of surrounding quotes is
// removed). When the file is named, only the file is read, and it is refused
// unless it is a regular file that group and others can neither read nor
// write (chmod 600). Without ORVANE_SMTP_CONFIG and ORVANE_SMTP_HOST the
// handler is off.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct SmtpSettings {
  std::string host;
  int port = 587;
  std::string user;  // also the sender address
  std::string displayName;
  std::string password;
  std::vector<std::string> recipients;
  std::string subject;
  std::string caFile;  // empty: the system's authorities
};

struct SmtpSettingsLoad {
  std::optional<SmtpSettings> settings;  // empty: the handler is off
  std::string status;                    // for the log; holds no value
};

// Looks a setting up by name; empty when it is not set.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

SmtpSettingsLoad loadSmtpSettings(const SettingLookup& environment);

// Reads the process environment, then removes ORVANE_SMTP_PASSWORD from it
// so that programs the viewer starts (a browser for a link) do not inherit it.
SmtpSettingsLoad loadSmtpSettingsFromEnvironment();

// A bare address (local@domain) that is safe in a header and an SMTP command.
bool isMailAddress(std::string_view address);

}  // namespace orvane
