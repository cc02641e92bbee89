/*
 * Sends a crash report as an e-mail through libcurl's SMTP client. The handler composes the whole
 * message in memory; libcurl then pulls it through onCurlRead, while onCurlDebug logs a reduced
 * trace of the dialogue. The message carries the same report twice, as plain text and as HTML,
 * both in base64. The message, the recipient list and the log session are locals of handle that
 * libcurl reaches by pointer, so they must live until curl_easy_perform returns.
 */
#include "crash_mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "convert/debug_log.h"

namespace orvane {
namespace {

constexpr const char* kTag = "EmailReportHandler";

std::string base64(std::string_view data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    // Three bytes fill 24 bits, read back as four 6-bit digits; missing bytes count as zero and
    // their digits become "=". For "Hi" n is 0x486900, the digits are 18, 6 and 36, and the result
    // is "SGk=".
    uint32_t n = uint32_t(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) n |= uint32_t(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Base64 in lines of 76 characters, as MIME bodies want them.
std::string base64Body(std::string_view data) {
  std::string encoded = base64(data);
  std::string out;
  // append stops at the end of the text, so the last line may be shorter: 100 bytes encode to 136
  // characters, giving lines of 76 and 60. Empty data gives no line at all.
  for (size_t i = 0; i < encoded.size(); i += 76) out.append(encoded, i, 76).append("\r\n");
  return out;
}

bool isPlainAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// RFC 2047 encoded words, each short enough for its own folded line and cut
// only between UTF-8 sequences.
std::string encodedWords(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // 45 bytes make 60 base64 digits, and with the 12 characters around them a word of 72, within
    // the 75 that RFC 2047 allows. The loop below moves the cut back off a continuation byte: in a
    // run of two-byte characters from offset 0, byte 45 is a second half, so the word ends at 44.
    size_t end = std::min(start + 45, text.size());
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string subjectHeader(std::string_view subject) {
  // The limit leaves room for the field name within the 998 characters a mail line may have; a
  // longer subject is folded as encoded words even when it is ASCII.
  return isPlainAscii(subject) && subject.size() < 900 ? std::string(subject) : encodedWords(subject);
}

std::string fromHeader(const SmtpSettings& s) {
  if (s.displayName.empty()) return s.user;
  // Encoded words are not recognised inside a quoted string, so a name with non-ASCII characters
  // goes out without quotes.
  if (!isPlainAscii(s.displayName)) return encodedWords(s.displayName) + " <" + s.user + ">";
  std::string quoted = "\"";
  for (char c : s.displayName) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + s.user + ">";
}

std::string dateHeader(std::time_t date) {
  // Mail dates need English names whatever the locale, which strftime would follow, so they come
  // from tables. The time is broken down as UTC to match the fixed +0000: date 0 gives "Thu, 01
  // Jan 1970 00:00:00 +0000".
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  gmtime_r(&date, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[size_t(t.tm_wday) % 7],
                t.tm_mday, kMonths[size_t(t.tm_mon) % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Each input character is handled once, so the & of an entity written here is not escaped
      // again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

struct Section {
  const char* title;
  const ReportParameters& parameters;
};

std::string plainBody(const CrashReport& report) {
  std::string out = "Crash report\n\nError:\n" + report.error + "\n\nStack trace:\n" + report.stackTrace;
  // The text is never empty, as it starts with a fixed heading, so back() is valid even for an
  // empty stack trace.
  if (out.back() != '\n') out += '\n';
  for (const Section& section :
       {Section{"Device parameters", report.device}, Section{"Application parameters", report.application},
        Section{"Custom parameters", report.custom}}) {
    out.append("\n").append(section.title).append(":\n");
    if (section.parameters.empty()) out += "  (none)\n";
    for (const auto& [name, value] : section.parameters) out += "  " + name + ": " + value + "\n";
  }
  return out;
}

std::string htmlBody(const CrashReport& report, std::string_view subject) {
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(subject) +
                    "</title></head>\n<body>\n<h2>Crash report</h2>\n<h3>Error</h3>\n<pre>" +
                    htmlEscape(report.error) + "</pre>\n<h3>Stack trace</h3>\n<pre>" +
                    htmlEscape(report.stackTrace) + "</pre>\n";
  for (const Section& section :
       {Section{"Device parameters", report.device}, Section{"Application parameters", report.application},
        Section{"Custom parameters", report.custom}}) {
    out.append("<h3>").append(section.title).append("</h3>\n");
    if (section.parameters.empty()) {
      out += "<p>(none)</p>\n";
      continue;
    }
    out += "<table>\n";
    for (const auto& [name, value] : section.parameters) {
      out += "<tr><th>" + htmlEscape(name) + "</th><td>" + htmlEscape(value) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  return out + "</body></html>\n";
}

std::string randomToken() {
  std::random_device device;
  std::string token;
  // Four 32-bit values, each padded to 8 hex digits, give a token of always 32 characters; part
  // has one more place for the terminator.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", unsigned(device()));
    token += part;
  }
  return token;
}

// SMTP commands whose first word may be logged; anything else (an AUTH LOGIN
// continuation carries the password in base64) stays out of the log.
bool isLoggableVerb(std::string_view verb) {
  for (std::string_view known :
       {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT", "RSET", "NOOP"}) {
    if (verb == known) return true;
  }
  return false;
}

// Tells apart the log lines of mails sent at the same time.
struct Session {
  std::string prefix;
  void log(const std::string& text) const { debugLog(kTag, prefix + text); }
};

int onCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  const auto* session = static_cast<const Session*>(user);
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (type == CURLINFO_HEADER_OUT) {
    // Only the verb is logged, never its arguments: a MAIL command that names the sender leaves
    // just "> MAIL". Without a space the whole line counts as the verb and must match a known one
    // in full.
    std::string_view verb = line.substr(0, line.find(' '));
    if (isLoggableVerb(verb)) session->log("> " + std::string(verb));
  } else if (type == CURLINFO_HEADER_IN) {
    // Only the last line of a reply ("250 ..." rather than "250-..."), and
    // only its code: replies may echo host and addresses.
    bool code = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                std::isdigit(static_cast<unsigned char>(line[1])) &&
                std::isdigit(static_cast<unsigned char>(line[2]));
    if (code && (line.size() == 3 || line[3] == ' ')) session->log("< " + std::string(line.substr(0, 3)));
  } else if (type == CURLINFO_TEXT && line.starts_with("SSL connection using ")) {
    session->log("TLS: " + std::string(line.substr(21)));
  }
  return 0;
}

struct Upload {
  std::string_view data;
  size_t offset = 0;
};

size_t onCurlRead(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // The offset never passes the end, since a call takes at most what is left. Once everything is
  // handed over n is 0, which tells libcurl that the message is complete.
  size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

std::string failureText(CURLcode code, std::chrono::milliseconds timeout) {
  switch (code) {
    case CURLE_USE_SSL_FAILED: return "the server does not offer STARTTLS; refusing to send";
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate does not verify; refusing to send";
    case CURLE_SSL_CONNECT_ERROR: return "the TLS handshake failed; refusing to send";
    case CURLE_LOGIN_DENIED: return "the server refused the login";
    case CURLE_OPERATION_TIMEDOUT: return "no answer within " + std::to_string(timeout.count()) + " ms";
    default: return curl_easy_strerror(code);
  }
}

void initCurlOnce() {
  // Handlers may be constructed on several threads; call_once lets one of them initialise libcurl
  // and makes the others wait until that is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string composeReportMail(const SmtpSettings& s, const CrashReport& report, std::time_t date,
                              std::string_view token) {
  // The underscore is not a base64 digit, so no line of the encoded bodies can be mistaken for
  // this boundary, whatever the report contains.
  std::string boundary = "=_orvane_" + std::string(token);
  std::string to;
  // Further recipients go on lines of their own; the leading space marks each as a continuation of
  // the To header.
  for (const std::string& r : s.recipients) to += (to.empty() ? "" : ",\r\n ") + r;
  // Without an "@" rfind returns npos, and adding 1 wraps to 0, so the whole user name serves as
  // the domain.
  std::string domain = s.user.substr(s.user.rfind('@') + 1);
  std::string mail =
      "Date: " + dateHeader(date) + "\r\nFrom: " + fromHeader(s) + "\r\nTo: " + to +
      "\r\nSubject: " + subjectHeader(s.subject) + "\r\nMessage-ID: <" + std::string(token) + "@" + domain +
      ">\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
  // In multipart/alternative the last part a reader can show is the preferred one, so the plain
  // text must come before the HTML.
  mail += "--" + boundary +
          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          base64Body(plainBody(report));
  mail += "--" + boundary +
          "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          base64Body(htmlBody(report, s.subject));
  mail += "--" + boundary + "--\r\n";
  return mail;
}

EmailReportHandler::EmailReportHandler(SmtpSettings settings, std::chrono::milliseconds timeout)
    : settings_(std::move(settings)), timeout_(timeout) {
  initCurlOnce();
}

bool EmailReportHandler::handle(const CrashReport& report) {
  // Shared by all handlers, so each mail of the process gets its own number in the log.
  static std::atomic<int> sessions{0};
  Session session{"mail " + std::to_string(++sessions) + ": "};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    session.log("not sent: cannot start a transfer");
    return false;
  }
  std::string mail = composeReportMail(settings_, report, std::time(nullptr), randomToken());
  Upload upload{mail};
  bool ipv6 = settings_.host.find(':') != std::string::npos;
  std::string url =
      "smtp://" + (ipv6 ? "[" + settings_.host + "]" : settings_.host) + ":" + std::to_string(settings_.port);
  std::string from = "<" + settings_.user + ">";
  curl_slist* rcpt = nullptr;
  for (const std::string& r : settings_.recipients) rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
  // libcurl keeps the pointer to the list without copying it, so the owner frees it only when
  // handle returns, after the transfer.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptList(rcpt, curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // STARTTLS or nothing, with the certificate and host name verified: the
  // account is only used inside a verified TLS session.
  curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, onCurlRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_.count()));
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl calls the debug function only in verbose mode; with the function set, the trace goes
  // there instead of to stderr.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onCurlDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session);

  session.log("sending the report");
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    long reply = 0;
    // Stays 0 when no server reply was received, for example when the connection failed; the log
    // line then leaves the reply out.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    std::string text = "not sent: " + failureText(code, timeout_);
    if (reply != 0) text += " (last reply " + std::to_string(reply) + ")";
    session.log(text);
    return false;
  }
  session.log("sent");
  return true;
}

}  // namespace orvane
