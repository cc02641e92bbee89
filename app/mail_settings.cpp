#include "mail_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace orvane {
namespace {

constexpr std::string_view kHost = "ORVANE_SMTP_HOST";
constexpr std::string_view kPort = "ORVANE_SMTP_PORT";
constexpr std::string_view kUser = "ORVANE_SMTP_USER";
constexpr std::string_view kName = "ORVANE_SMTP_NAME";
constexpr std::string_view kPassword = "ORVANE_SMTP_PASSWORD";
constexpr std::string_view kTo = "ORVANE_SMTP_TO";
constexpr std::string_view kSubject = "ORVANE_SMTP_SUBJECT";
constexpr std::string_view kCaFile = "ORVANE_SMTP_CA_FILE";
constexpr std::string_view kConfig = "ORVANE_SMTP_CONFIG";

constexpr std::array<std::string_view, 8> kNames = {kHost,     kPort, kUser,    kName,
                                                    kPassword, kTo,   kSubject, kCaFile};

// Bigger than any sensible settings file; stops a wrong path (a device, a
// log) from being read whole.
constexpr off_t kMaxConfigBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

SmtpSettingsLoad off(std::string reason) { return {std::nullopt, "e-mail reports are off: " + reason}; }

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    if (extra == 9 || s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Header text: no control character at all (CR and LF would start new
// header lines), valid UTF-8 so it can be encoded.
bool isHeaderText(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return isValidUtf8(s);
}

bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  bool ipv6 = host.find(':') != std::string_view::npos;
  return std::all_of(host.begin(), host.end(), [ipv6](char c) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '.' || (!ipv6 && c == '-') || (ipv6 && c == ':');
  });
}

std::optional<int> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::vector<std::string> splitRecipients(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = trim(list.substr(start, comma - start));
    out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

bool isReadableFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

using Values = std::map<std::string, std::string, std::less<>>;

// Reads NAME=value lines; a failure gives the reason (never a value).
std::optional<std::string> readConfigFile(const std::string& path, Values& values) {
  // Without blocking: opening a FIFO would wait for a writer, and start-up
  // with it. What is not a regular file is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return "cannot open the file named by " + std::string(kConfig) + " (" + std::strerror(errno) + ")";
  struct stat info {};
  std::string text;
  std::optional<std::string> failure;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure = "the file named by " + std::string(kConfig) + " is not a regular file";
  } else if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    failure = "the file named by " + std::string(kConfig) +
              " is open to group or others; allow only its owner (chmod 600)";
  } else if (info.st_size > kMaxConfigBytes) {
    failure = "the file named by " + std::string(kConfig) + " is too large";
  } else {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= size_t(kMaxConfigBytes)) {
      text.append(buffer, size_t(n));
    }
    if (n < 0) failure = "cannot read the file named by " + std::string(kConfig);
  }
  ::close(fd);
  if (failure) return failure;

  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    size_t equals = line.find('=');
    std::string where =
        " on line " + std::to_string(lineNumber) + " of the file named by " + std::string(kConfig);
    if (equals == std::string_view::npos) return "no NAME=value" + where;
    std::string_view name = trim(line.substr(0, equals));
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
      return "unknown setting" + where;
    }
    values[std::string(name)] = std::string(unquote(trim(line.substr(equals + 1))));
  }
  return std::nullopt;
}

SmtpSettingsLoad validate(const SettingLookup& get) {
  auto value = [&get](std::string_view name) { return get(name).value_or(""); };
  for (std::string_view required : {kHost, kUser, kPassword, kTo, kSubject}) {
    if (value(required).empty()) return off(std::string(required) + " is not set");
  }
  SmtpSettings s;
  s.host = value(kHost);
  if (!isHostName(s.host)) return off(std::string(kHost) + " is not a host name or address");
  if (std::string port = value(kPort); !port.empty()) {
    std::optional<int> parsed = parsePort(port);
    if (!parsed) return off(std::string(kPort) + " is not a port number (1 to 65535)");
    s.port = *parsed;
  }
  s.user = value(kUser);
  if (!isMailAddress(s.user)) return off(std::string(kUser) + " is not a mail address");
  s.displayName = value(kName);
  if (!isHeaderText(s.displayName))
    return off(std::string(kName) + " holds a control character or bad UTF-8");
  s.password = value(kPassword);
  s.recipients = splitRecipients(value(kTo));
  for (const std::string& to : s.recipients) {
    if (!isMailAddress(to)) return off(std::string(kTo) + " holds something that is not a mail address");
  }
  s.subject = value(kSubject);
  if (!isHeaderText(s.subject)) return off(std::string(kSubject) + " holds a control character or bad UTF-8");
  s.caFile = value(kCaFile);
  if (!s.caFile.empty() && !isReadableFile(s.caFile)) {
    return off("the file named by " + std::string(kCaFile) + " cannot be read");
  }
  size_t count = s.recipients.size();
  std::string status = "e-mail reports are on (STARTTLS required, server certificate verified, " +
                       std::to_string(count) + (count == 1 ? " recipient)" : " recipients)");
  return {std::move(s), std::move(status)};
}

}  // namespace

bool isMailAddress(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() || address.size() > 254) {
    return false;
  }
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  constexpr std::string_view kLocalSpecials = "!#$%&'*+-/=?^_`{|}~.";
  bool localOk = std::all_of(local.begin(), local.end(), [&](char c) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || kLocalSpecials.find(c) != std::string_view::npos;
  });
  return localOk && local.front() != '.' && local.back() != '.' &&
         domain.find(':') == std::string_view::npos && isHostName(domain);
}

SmtpSettingsLoad loadSmtpSettings(const SettingLookup& environment) {
  std::optional<std::string> config = environment(kConfig);
  if (config && !config->empty()) {
    Values values;
    if (std::optional<std::string> failure = readConfigFile(*config, values)) return off(*failure);
    return validate([&values](std::string_view name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    });
  }
  std::optional<std::string> host = environment(kHost);
  if (!host || host->empty()) {
    return off("no SMTP settings (" + std::string(kHost) + " or " + std::string(kConfig) + " is not set)");
  }
  return validate(environment);
}

SmtpSettingsLoad loadSmtpSettingsFromEnvironment() {
  SmtpSettingsLoad load = loadSmtpSettings([](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
  qunsetenv(std::string(kPassword).c_str());
  return load;
}

}  // namespace orvane
