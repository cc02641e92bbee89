// The crash-report facility's last-resort hooks: std::terminate and the
// fatal signals. Used by CrashReporter::install only.
//
//   installFatalHooks("/home/u/.local/share/Orvane/Orvane/crash.log", "appVersion: 1.2.0, buildNumber:7\n");
//
// The signal handler calls only async-signal-safe functions (write, time,
// sigaction, raise): its text is prepared here, at install.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Installs the hooks once; later calls only replace the crash file and the
// note appended to each record.
void installFatalHooks(const std::string& crashFilePath, std::string_view note);

}  // namespace orvane
