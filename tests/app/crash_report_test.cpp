// Crash reports: the e-mail handler's settings, mails delivered to a real
// SMTP server on 127.0.0.1 (aiosmtpd with STARTTLS and a certificate made
// for the test), the refusals that keep the password at home, the duplicate
// window, the handler time-out, and the terminate and fatal-signal hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "convert/debug_log.h"
#include "crash_mail.h"
#include "crash_report.h"
#include "mail_settings.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Follows crash reports from the settings to the mail, log line or crash file they end in.
// Settings are turned into an EmailReportHandler, and CrashReporter::install makes a configuration
// current, so tests that call report() install their own first. Handlers run in the background,
// which is why waitForHandlers comes before the results are read. The mail server is a separate
// process that leaves messages and AUTH attempts as files for the tests to read back. The fatal
// hooks end the process they run in, so those cases run in child processes.
constexpr const char* kUser = "crash@orvane.test";
constexpr const char* kPassword = "qzvxkwplmtrnbhsd";
constexpr const char* kRecipient = "dev@orvane.test";

// Crash files of these tests go below Qt's test locations, not the user's.
class TestPaths : public testing::Environment {
 public:
  void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
};
// GoogleTest takes ownership of the object and runs its SetUp before the first test. The variable
// is there so that the registration happens during static initialization; nothing reads it.
[[maybe_unused]] testing::Environment* const kTestPaths = testing::AddGlobalTestEnvironment(new TestPaths);

// The path comes from this source file's own path at build time, so the script is found from any
// working directory as long as the source tree is in place.
QString serverScript() { return QFileInfo(QString(__FILE__)).absolutePath() + "/smtp/smtp_server.py"; }

// Collects the debug log (debug builds; release builds log nothing).
class LogCapture {
 public:
  LogCapture() {
    // Lines may arrive from the threads that run the handlers, so the list is guarded by a mutex.
    setDebugLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  // The sink holds a pointer to this object, so it is removed before the object goes.
  ~LogCapture() { setDebugLogSink({}); }

  bool contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The password in clear or as AUTH PLAIN and AUTH LOGIN would carry it.
  void expectNoPassword() const {
    // AUTH PLAIN sends a zero byte, the login, a zero byte and the password, encoded together as
    // Base64. The first zero byte is built as a string of length one, because a literal that
    // begins with it would be taken as empty.
    std::string plain = std::string(1, '\0') + kUser + '\0' + kPassword;
    std::vector<std::string> secrets = {kPassword, QByteArray(kPassword).toBase64().toStdString(),
                                        QByteArray::fromStdString(plain).toBase64().toStdString()};
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

bool makeCertificate(const QString& cert, const QString& key, const QString& name, const QString& altName) {
  // Makes a self-signed certificate, which can therefore also serve as its own authority file. The
  // key is left without a passphrase so that the server can load it unattended. The alternative
  // name is what a client compares with the host it connects to, and an address needs the IP: form
  // there.
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                            "-addext", "subjectAltName=" + altName});
  // The result is also false when openssl cannot be started or takes longer than 30 seconds.
  return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
         openssl.exitCode() == 0;
}

// `local` names 127.0.0.1; `elsewhere` names another host.
struct Certificates {
  // Members are initialized in the order they are declared: the directory must exist before the
  // paths are formed, and the paths before the certificates are written.
  QTemporaryDir dir;
  QString localCert = dir.filePath("local.pem"), localKey = dir.filePath("local.key");
  QString elsewhereCert = dir.filePath("elsewhere.pem"), elsewhereKey = dir.filePath("elsewhere.key");
  bool made = makeCertificate(localCert, localKey, "127.0.0.1", "IP:127.0.0.1") &&
              makeCertificate(elsewhereCert, elsewhereKey, "elsewhere.invalid", "DNS:elsewhere.invalid");
};

const Certificates& certificates() {
  // Built by the first caller and shared from then on, so openssl runs once per certificate in a
  // test process. The object is never deleted, so its files stay available to later tests.
  static Certificates* certs = new Certificates;
  return *certs;
}

// tests/app/smtp/smtp_server.py on a free port; ends when this object does
// (or after two minutes on its own).
class SmtpServer {
 public:
  // No certificate: a plain server that offers AUTH without TLS.
  explicit SmtpServer(const QString& cert = {}, const QString& key = {}) {
    QStringList args = {serverScript(), "--out", out_.path(), "--lifetime", "120"};
    args << "--user" << kUser << "--password" << kPassword;
    if (!cert.isEmpty()) args << "--cert" << cert << "--key" << key;
    process_.start("/usr/bin/python3", args);
    QElapsedTimer clock;
    clock.start();
    // Waits up to 20 seconds for the line that names the port. A port still at 0 afterwards means
    // the server did not start, which the tests check before they go on.
    while (port_ == 0 && clock.elapsed() < 20000) {
      // Gives up early once the process has ended, but asks for a complete line first, so output
      // written just before the end is still read.
      if (!process_.canReadLine() && !process_.waitForReadyRead(200) &&
          process_.state() == QProcess::NotRunning) {
        break;
      }
      while (process_.canReadLine()) {
        QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
      }
    }
  }
  ~SmtpServer() {
    // Closing the server's standard input asks it to end; it is killed only if it has not done so
    // within five seconds.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }

  int port() const { return port_; }
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

  std::vector<QJsonObject> messages() const {
    std::vector<QJsonObject> list;
    QDir dir(out_.path());
    // Sorted by file name, so repeated calls list the messages in the same order.
    for (const QString& name : dir.entryList({"message-*.json"}, QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) list.push_back(QJsonDocument::fromJson(file.readAll()).object());
    }
    return list;
  }

  // Looks into the directory every 20 ms. After the time-out it gives back what is there, possibly
  // fewer than asked for, so callers check the size themselves.
  std::vector<QJsonObject> waitForMessages(size_t count, int timeoutMs = 10000) const {
    QElapsedTimer clock;
    clock.start();
    while (messages().size() < count && clock.elapsed() < timeoutMs) QThread::msleep(20);
    return messages();
  }

  // One line per AUTH attempt: mechanism, login, ok|refused, tls|plain.
  QString authLog() const {
    QFile file(QDir(out_.path()).filePath("auth.log"));
    // A missing file reads as an empty text, the same as no attempt to log in.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  // Declared before the process, so it is destroyed after it and the directory outlives the server
  // that writes there.
  QTemporaryDir out_;
  QProcess process_;
  int port_ = 0;
};

SmtpSettings settingsFor(int port, const QString& caFile) {
  SmtpSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.user = kUser;
  // The quotes in the name are there to test the escaping in the From header.
  s.displayName = "Orvane \"Crash\" Reports";
  s.password = kPassword;
  s.recipients = {kRecipient};
  s.subject = "Orvane crash report";
  s.caFile = caFile.toStdString();
  return s;
}

CrashReportConfig mailConfig(const SmtpSettings& settings) {
  CrashReportConfig config;
  config.handlers.push_back(std::make_shared<EmailReportHandler>(settings, config.handlerTimeout));
  // The offset of 5 h 30 min is 19800 seconds and becomes 5. The angle brackets in the zone name
  // test the escaping in the HTML part.
  config.customParameters = CrashReporter::customParameters(CrashReporter::wholeHours(5 * 3600 + 1800),
                                                            "IST <+0530>", "1.2.0", "7", "Linux");
  return config;
}

// --- Settings ------------------------------------------------------------

using Environment = std::map<std::string, std::string>;

// Leaves out the port and the authority file, the two settings that have a fallback.
Environment completeEnvironment() {
  return {{"ORVANE_SMTP_HOST", "smtp.orvane.test"}, {"ORVANE_SMTP_USER", kUser},
          {"ORVANE_SMTP_NAME", "Orvane Reports"},   {"ORVANE_SMTP_PASSWORD", kPassword},
          {"ORVANE_SMTP_TO", kRecipient},           {"ORVANE_SMTP_SUBJECT", "Orvane crash report"}};
}

SmtpSettingsLoad loadFrom(const Environment& environment) {
  // The loader gets a lookup function, so these cases never touch the real environment. A missing
  // name gives nullopt, which differs from a name set to an empty text.
  return loadSmtpSettings([&environment](std::string_view name) -> std::optional<std::string> {
    auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  });
}

// Mixes the forms the loader has to accept: a comment, a blank line, spaces around the equals
// sign, a quoted value and a list of recipients with a comma.
constexpr const char* kConfigFile =
    "# crash mail of this deployment\n"
    "ORVANE_SMTP_HOST = smtp.orvane.test\n"
    "ORVANE_SMTP_PORT=2525\n"
    "ORVANE_SMTP_USER=crash@orvane.test\n"
    "ORVANE_SMTP_NAME=\"Orvane Reports\"\n"
    "\n"
    "ORVANE_SMTP_PASSWORD=qzvxkwplmtrnbhsd\n"
    "ORVANE_SMTP_TO=dev@orvane.test, ops@orvane.test\n"
    "ORVANE_SMTP_SUBJECT=Orvane crash report\n";

// One row of the settings table. The environment is built first, then changed name by name, then
// the optional file is written and named in it; status is a part of the loader's message, not the
// whole.
struct SettingsCase {
  const char* name;
  bool fromComplete;                                         // start from completeEnvironment()
  std::vector<std::pair<std::string, const char*>> changes;  // nullptr removes
  const char* file;                                          // ORVANE_SMTP_CONFIG's text, if any
  mode_t fileMode;
  bool on;
  const char* status;
};

// clang-format off
const SettingsCase kSettingsCases[] = {
    {"nothing set", false, {}, nullptr, 0, false, "e-mail reports are off: no SMTP settings"},
    {"complete", true, {}, nullptr, 0, true, "e-mail reports are on"},
    {"no display name", true, {{"ORVANE_SMTP_NAME", nullptr}}, nullptr, 0, true, "on"},
    {"password missing", true, {{"ORVANE_SMTP_PASSWORD", nullptr}}, nullptr, 0, false,
     "ORVANE_SMTP_PASSWORD is not set"},
    {"empty subject", true, {{"ORVANE_SMTP_SUBJECT", ""}}, nullptr, 0, false,
     "ORVANE_SMTP_SUBJECT is not set"},
    {"subject with a header after CR LF", true, {{"ORVANE_SMTP_SUBJECT", "Crash\r\nBcc: spy@evil.test"}},
     nullptr, 0, false, "ORVANE_SMTP_SUBJECT holds a control character"},
    {"display name with LF", true, {{"ORVANE_SMTP_NAME", "Orvane\nBcc: spy@evil.test"}}, nullptr, 0, false,
     "ORVANE_SMTP_NAME holds a control character"},
    {"recipient with LF", true, {{"ORVANE_SMTP_TO", "dev@orvane.test\nBcc: spy@evil.test"}}, nullptr, 0,
     false, "ORVANE_SMTP_TO holds something that is not a mail address"},
    {"recipient closing the angle brackets", true, {{"ORVANE_SMTP_TO", "dev@orvane.test> NOTIFY=NEVER"}},
     nullptr, 0, false, "ORVANE_SMTP_TO"},
    {"empty recipient in the list", true, {{"ORVANE_SMTP_TO", "dev@orvane.test,"}}, nullptr, 0, false,
     "ORVANE_SMTP_TO"},
    {"sender not an address", true, {{"ORVANE_SMTP_USER", "crash"}}, nullptr, 0, false,
     "ORVANE_SMTP_USER is not a mail address"},
    {"port out of range", true, {{"ORVANE_SMTP_PORT", "70000"}}, nullptr, 0, false, "ORVANE_SMTP_PORT"},
    {"port not a number", true, {{"ORVANE_SMTP_PORT", "58a7"}}, nullptr, 0, false, "ORVANE_SMTP_PORT"},
    {"host with a path", true, {{"ORVANE_SMTP_HOST", "smtp.orvane.test/x"}}, nullptr, 0, false,
     "ORVANE_SMTP_HOST is not a host name"},
    {"missing CA file", true, {{"ORVANE_SMTP_CA_FILE", "/nonexistent/ca.pem"}}, nullptr, 0, false,
     "ORVANE_SMTP_CA_FILE cannot be read"},
    {"private config file", false, {}, kConfigFile, 0600, true, "2 recipients"},
    {"config file open to others", false, {}, kConfigFile, 0644, false, "chmod 600"},
    {"config file writable by the group", false, {}, kConfigFile, 0620, false, "chmod 600"},
    {"config file with an unknown name", false, {}, "ORVANE_SMTP_HOST=a.test\nORVANE_SMTP_PASWORD=x\n", 0600,
     false, "unknown setting on line 2"},
    {"config file line without =", false, {}, "ORVANE_SMTP_HOST a.test\n", 0600, false,
     "no NAME=value on line 1"},
    {"config file named, environment ignored", true, {}, "ORVANE_SMTP_HOST=a.test\n", 0600, false,
     "ORVANE_SMTP_USER is not set"},
};
// clang-format on

TEST(MailSettings, TableOfCases) {
  QTemporaryDir dir;
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.name);
    Environment environment = c.fromComplete ? completeEnvironment() : Environment{};
    for (const auto& [name, value] : c.changes) {
      if (value)
        environment[name] = value;
      else
        environment.erase(name);
    }
    if (c.file) {
      // The row's index names the file, so no row meets the contents or the mode of an earlier
      // one.
      QString path = dir.filePath(QString("%1.conf").arg(&c - kSettingsCases));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.file);
      file.close();
      // The mode is set after writing because a newly made file gets one that depends on the
      // umask. The same text loads at 0600 and is refused at 0644 and 0620, so the mode alone
      // decides.
      ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), c.fileMode), 0);
      environment["ORVANE_SMTP_CONFIG"] = path.toStdString();
    }
    SmtpSettingsLoad load = loadFrom(environment);
    EXPECT_EQ(load.settings.has_value(), c.on);
    EXPECT_NE(load.status.find(c.status), std::string::npos) << load.status;
    // The status is meant for the log, so it must not hold the password, whatever the case.
    EXPECT_EQ(load.status.find(kPassword), std::string::npos);
  }
}

// Start-up reads this file: a FIFO (which would block the open until a
// writer came), a device or a directory is refused at once.
TEST(MailSettings, ConfigThatIsNotARegularFileIsRefusedAtOnce) {
  QTemporaryDir dir;
  const std::string fifo = dir.filePath("smtp.fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path().toStdString()}) {
    // Loading runs on its own thread, so an open that blocks shows up as a time-out here and does
    // not hang the whole test run.
    auto loading = std::async(std::launch::async, [path] { return loadFrom({{"ORVANE_SMTP_CONFIG", path}}); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open go
      // The thread has to finish before the loop goes on, as the destructor of a future made by
      // std::async would wait for it anyway.
      loading.wait();
      ::close(writer);
      ADD_FAILURE() << path << ": reading the settings blocked";
      continue;
    }
    SmtpSettingsLoad load = loading.get();
    EXPECT_FALSE(load.settings) << path;
    EXPECT_NE(load.status.find("is not a regular file"), std::string::npos) << path << ": " << load.status;
  }
}

TEST(MailSettings, ValuesAsRead) {
  Environment environment = completeEnvironment();
  // Spaces around the addresses are trimmed: the two recipients come out bare and in the order
  // given.
  environment["ORVANE_SMTP_TO"] = " dev@orvane.test , ops@orvane.test";
  SmtpSettingsLoad load = loadFrom(environment);
  ASSERT_TRUE(load.settings);
  // No port is set, so the fallback 587 applies; the config file further down sets 2525 and
  // replaces it.
  EXPECT_EQ(load.settings->port, 587);
  EXPECT_EQ(load.settings->recipients, (std::vector<std::string>{"dev@orvane.test", "ops@orvane.test"}));
  EXPECT_TRUE(load.settings->caFile.empty());

  QTemporaryDir dir;
  QString path = dir.filePath("smtp.conf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kConfigFile);
  file.close();
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0600), 0);
  load = loadFrom({{"ORVANE_SMTP_CONFIG", path.toStdString()}});
  ASSERT_TRUE(load.settings) << load.status;
  EXPECT_EQ(load.settings->host, "smtp.orvane.test");
  EXPECT_EQ(load.settings->port, 2525);
  // The quotes around the value in the file are not part of the name.
  EXPECT_EQ(load.settings->displayName, "Orvane Reports");
  EXPECT_EQ(load.settings->password, kPassword);
  EXPECT_EQ(load.settings->subject, "Orvane crash report");
}

const char* const kSettingNames[] = {"ORVANE_SMTP_HOST",    "ORVANE_SMTP_PORT",     "ORVANE_SMTP_USER",
                                     "ORVANE_SMTP_NAME",    "ORVANE_SMTP_PASSWORD", "ORVANE_SMTP_TO",
                                     "ORVANE_SMTP_SUBJECT", "ORVANE_SMTP_CA_FILE",  "ORVANE_SMTP_CONFIG"};

// releaseConfig reads the environment of the process, so anything set by the shell or an earlier
// test has to go first.
void clearSettingsEnvironment() {
  for (const char* name : kSettingNames) qunsetenv(name);
}

TEST(CrashReleaseConfig, WithoutSettingsTheConsoleHandlerRunsAndTheLogSaysSo) {
  clearSettingsEnvironment();
  LogCapture log;
  CrashReportConfig config = CrashReporter::releaseConfig({});
  ASSERT_EQ(config.handlers.size(), 1u);
  EXPECT_EQ(config.handlers[0]->name(), "console");
  EXPECT_EQ(config.handlerTimeout, 5000ms);
  EXPECT_EQ(config.duplicateWindow, 3000ms);
  // A build without the debug log has no lines to look for, so the log checks are left out there
  // and the handler checks remain.
  if constexpr (kDebugLogEnabled) {
    EXPECT_TRUE(log.contains("e-mail reports are off: no SMTP settings"));
    EXPECT_FALSE(log.contains("e-mail reports are on"));
  }
}

TEST(CrashReleaseConfig, WithSettingsTheMailHandlerRunsAndThePasswordLeavesTheEnvironment) {
  clearSettingsEnvironment();
  for (const auto& [name, value] : completeEnvironment()) qputenv(name.c_str(), value.c_str());
  LogCapture log;
  CrashReportConfig config = CrashReporter::releaseConfig({});
  // Done once the configuration is made, so that later tests do not inherit these settings.
  clearSettingsEnvironment();
  ASSERT_EQ(config.handlers.size(), 1u);
  EXPECT_EQ(config.handlers[0]->name(), "e-mail");
  if constexpr (kDebugLogEnabled) {
    EXPECT_TRUE(log.contains("e-mail reports are on"));
  }
  log.expectNoPassword();
}

TEST(CrashParameters, TimeZoneOffsetInWholeHours) {
  // Minutes are cut towards zero on both sides: 19800 seconds give 5 and -19800 give -5, where
  // rounding down would give -6.
  EXPECT_EQ(CrashReporter::wholeHours(5 * 3600 + 1800), 5);
  EXPECT_EQ(CrashReporter::wholeHours(-5 * 3600), -5);
  EXPECT_EQ(CrashReporter::wholeHours(-(5 * 3600 + 1800)), -5);
  EXPECT_EQ(CrashReporter::wholeHours(0), 0);
}

// --- Mail through a real server ----------------------------------------

TEST(CrashMail, ReportArrivesOverStartTlsWithEveryParameterInBothParts) {
  const Certificates& certs = certificates();
  ASSERT_TRUE(certs.made);
  SmtpServer server(certs.localCert, certs.localKey);
  ASSERT_GT(server.port(), 0) << server.errors().toStdString();
  LogCapture log;
  CrashReporter::install(mailConfig(settingsFor(server.port(), certs.localCert)));
  ASSERT_TRUE(CrashReporter::report("Bad state: <b>\"x\" & y</b>"));
  // report() does not wait for delivery, so the test does before it looks at the server.
  CrashReporter::waitForHandlers();

  std::vector<QJsonObject> messages = server.waitForMessages(1);
  ASSERT_EQ(messages.size(), 1u) << server.errors().toStdString();
  const QJsonObject& mail = messages[0];
  EXPECT_TRUE(mail["tls"].toBool());
  EXPECT_EQ(mail["auth_user"].toString(), kUser);
  EXPECT_EQ(mail["mail_from"].toString(), kUser);
  EXPECT_EQ(mail["rcpt_tos"].toArray(), QJsonArray{kRecipient});
  EXPECT_TRUE(mail["defects"].toArray().isEmpty())
      << QJsonDocument(mail["defects"].toArray()).toJson().toStdString();
  QJsonObject headers = mail["headers"].toObject();
  EXPECT_EQ(headers["Subject"].toString(), "Orvane crash report");
  // Quotes inside a quoted display name need a backslash in a mail header; without it the name
  // would end at the first inner quote.
  EXPECT_EQ(headers["From"].toString(), "\"Orvane \\\"Crash\\\" Reports\" <crash@orvane.test>");
  EXPECT_EQ(headers["To"].toString(), kRecipient);
  EXPECT_TRUE(headers["Content-Type"].toString().startsWith("multipart/alternative"));

  QString text = mail["text"].toString();
  QString html = mail["html"].toString();
  EXPECT_TRUE(text.contains("Bad state: <b>\"x\" & y</b>"));
  // The plain part carries the error as it is, while the HTML part has to escape the angle
  // brackets, quotes and ampersand, or a mail reader would treat part of the error as markup.
  EXPECT_TRUE(html.contains("Bad state: &lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;")) << html.toStdString();
  EXPECT_FALSE(html.contains("<b>"));
  EXPECT_TRUE(text.contains("Stack trace:\n#0 "));
  // Each entry ends with its line break, so the value is matched to its last character: an offset
  // of 5.5 would not pass as 5.
  for (const char* line : {"timeZoneOffset: 5\n", "timeZoneName: IST <+0530>\n", "appName: Orvane\n",
                           "appVersion: 1.2.0, buildNumber:7\n", "platform: Linux\n", "ipInfo: unknown\n"}) {
    EXPECT_TRUE(text.contains(line)) << line;
  }
  EXPECT_TRUE(html.contains("<tr><th>timeZoneOffset</th><td>5</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><th>timeZoneName</th><td>IST &lt;+0530&gt;</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><th>appVersion</th><td>1.2.0, buildNumber:7</td></tr>"));
  // Asks the reporter for its lists again and looks for each entry in both parts, so a parameter
  // added later is checked too. Its value has to be the same on both calls.
  for (const ReportParameters& list :
       {CrashReporter::deviceParameters(), CrashReporter::applicationParameters()}) {
    for (const auto& [name, value] : list) {
      QString n = QString::fromStdString(name), v = QString::fromStdString(value);
      EXPECT_TRUE(text.contains("  " + n + ": " + v + "\n")) << name;
      EXPECT_TRUE(html.contains("<tr><th>" + n + "</th><td>" + v.toHtmlEscaped() + "</td></tr>")) << name;
    }
  }

  EXPECT_FALSE(mail["raw"].toString().contains(kPassword));
  EXPECT_TRUE(server.authLog().endsWith(" crash@orvane.test ok tls\n")) << server.authLog().toStdString();
  log.expectNoPassword();
  if constexpr (kDebugLogEnabled) {
    // The log marks lines sent with > and lines received with <. Reply 235 is the server's
    // acceptance of the login, and the TLS line shows that the connection was encrypted.
    for (const char* step : {": > STARTTLS", ": TLS: TLSv1.", ": > AUTH", ": < 235", ": sent"}) {
      EXPECT_TRUE(log.contains(step)) << step;
    }
  }
}

struct RefusalCase {
  const char* name;
  bool starttls;
  bool elsewhereCertificate;  // the server shows the certificate of another host
  enum { local, elsewhere, system } trust;
  const char* logged;
};

TEST(CrashMail, RefusesToSendWithoutVerifiedStartTls) {
  const Certificates& certs = certificates();
  ASSERT_TRUE(certs.made);
  const RefusalCase cases[] = {
      {"plain server offering AUTH without STARTTLS", false, false, RefusalCase::local,
       "does not offer STARTTLS; refusing to send"},
      {"certificate of an authority not trusted", true, false, RefusalCase::elsewhere, "does not verify"},
      {"self-signed certificate against the system's authorities", true, false, RefusalCase::system,
       "does not verify"},
      {"trusted certificate for another host name", true, true, RefusalCase::elsewhere, "does not verify"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor arguments differ by case, so the server is built in place by emplace. It
    // ends with each turn of the loop, which gives every case a fresh, empty log.
    std::optional<SmtpServer> server;
    if (!c.starttls)
      server.emplace();
    else if (c.elsewhereCertificate)
      server.emplace(certs.elsewhereCert, certs.elsewhereKey);
    else
      server.emplace(certs.localCert, certs.localKey);
    ASSERT_GT(server->port(), 0) << server->errors().toStdString();
    QString ca = c.trust == RefusalCase::local       ? certs.localCert
                 : c.trust == RefusalCase::elsewhere ? certs.elsewhereCert
                                                     : QString();
    LogCapture log;
    EmailReportHandler handler(settingsFor(server->port(), ca));
    CrashReport report{"refused report", "#0 here\n", {}, {}, {}};
    // The handler is called directly, without the reporter, so its refusal is seen as the return
    // value.
    EXPECT_FALSE(handler.handle(report));
    EXPECT_TRUE(server->messages().empty());
    // The server notes refused logins too, so an empty log means that no AUTH was attempted.
    EXPECT_EQ(server->authLog().toStdString(), "") << "credentials reached the server";
    log.expectNoPassword();
    if constexpr (kDebugLogEnabled) {
      EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    }
  }
}

TEST(CrashMail, SilentServerEndsTheSessionAtTheTimeOut) {
  // The system completes the connection for a listening socket, so connecting works and the
  // handler is left waiting for a greeting.
  QTcpServer silent;  // accepts connections and never greets
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  LogCapture log;
  EmailReportHandler handler(settingsFor(silent.serverPort(), certificates().localCert), 500ms);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(handler.handle(CrashReport{"unsent", "", {}, {}, {}}));
  // Far above the 500 ms limit, to allow for a slow machine, yet low enough to show that the wait
  // is bounded.
  EXPECT_LT(clock.elapsed(), 4000);
  if constexpr (kDebugLogEnabled) {
    EXPECT_TRUE(log.contains("no answer within 500 ms"));
  }
}

// --- The facility --------------------------------------------------------

class CountingHandler : public ReportHandler {
 public:
  std::string name() const override { return "counting"; }
  bool handle(const CrashReport& report) override {
    // The handler is called from a background thread, while the test reads the list from its own;
    // both take this mutex.
    std::lock_guard lock(mutex);
    errors.push_back(report.error);
    return true;
  }
  std::mutex mutex;
  std::vector<std::string> errors;
};

TEST(CrashReporterFacility, RepeatWithinTheDuplicateWindowIsDropped) {
  const Certificates& certs = certificates();
  ASSERT_TRUE(certs.made);
  SmtpServer server(certs.localCert, certs.localKey);
  ASSERT_GT(server.port(), 0) << server.errors().toStdString();
  CrashReporter::install(mailConfig(settingsFor(server.port(), certs.localCert)));
  // The counter runs for the whole process, so the test compares the difference and not the total.
  int before = CrashReporter::deliveredCount();
  EXPECT_TRUE(CrashReporter::report("same failure"));
  // The repeat is refused by its return value already, before a handler sees it. The next line
  // shows that a different error passes within the same window.
  EXPECT_FALSE(CrashReporter::report("same failure"));
  EXPECT_TRUE(CrashReporter::report("another failure"));
  CrashReporter::waitForHandlers();
  EXPECT_EQ(CrashReporter::deliveredCount() - before, 2);
  std::vector<QJsonObject> messages = server.waitForMessages(2);
  QThread::msleep(300);  // a third mail would be late, not absent
  messages = server.messages();
  ASSERT_EQ(messages.size(), 2u);
  QString both = messages[0]["text"].toString() + messages[1]["text"].toString();
  // The two texts are joined before counting, so the order in which the mails arrive does not
  // matter.
  EXPECT_EQ(both.count("same failure"), 1);
  EXPECT_EQ(both.count("another failure"), 1);
}

TEST(CrashReporterFacility, SameErrorAfterTheWindowIsReportedAgain) {
  auto counting = std::make_shared<CountingHandler>();
  CrashReportConfig config;
  config.handlers.push_back(counting);
  config.duplicateWindow = 200ms;
  CrashReporter::install(config);
  EXPECT_TRUE(CrashReporter::report("again"));
  EXPECT_FALSE(CrashReporter::report("again"));
  // The pause is longer than the window of 200 ms even when counted from the dropped repeat.
  QThread::msleep(300);
  EXPECT_TRUE(CrashReporter::report("again"));
  CrashReporter::waitForHandlers();
  std::lock_guard lock(counting->mutex);
  EXPECT_EQ(counting->errors, (std::vector<std::string>{"again", "again"}));
}

// Holds every report until released.
class BlockedHandler : public ReportHandler {
 public:
  std::string name() const override { return "blocked"; }
  bool handle(const CrashReport&) override {
    // Blocks until the test sets the promise, far beyond the time-out.
    release.wait();
    return true;
  }
  std::promise<void> gate;
  // Initialized from gate, so gate has to be declared before it.
  std::shared_future<void> release = gate.get_future().share();
};

TEST(CrashReporterFacility, HandlerPastItsTimeOutIsAbandoned) {
  auto blocked = std::make_shared<BlockedHandler>();
  auto counting = std::make_shared<CountingHandler>();
  CrashReportConfig config;
  // The blocked handler comes first, so the report reaches the counting one only if the reporter
  // moves on.
  config.handlers = {blocked, counting};
  config.handlerTimeout = 300ms;
  CrashReporter::install(config);
  LogCapture log;
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(CrashReporter::report("stuck"));
  // The bound lies below the 300 ms time-out, so a report() that waited for the blocked handler
  // would fail here.
  EXPECT_LT(clock.elapsed(), 200) << "report() waits for its handlers";
  CrashReporter::waitForHandlers();
  // Slightly less than the time-out, to leave room for timer rounding; a wait that ended at once
  // would still fail.
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_LT(clock.elapsed(), 3000);
  {
    std::lock_guard lock(counting->mutex);
    EXPECT_EQ(counting->errors, std::vector<std::string>{"stuck"});
  }
  if constexpr (kDebugLogEnabled) {
    EXPECT_TRUE(log.contains("abandoned the blocked handler after 300 ms"));
  }
  // Releases the blocked wait so that the abandoned call can return.
  blocked->gate.set_value();
}

// --- Fatal hooks (each case runs in a child process) ----------------------

// Each case its own crash file, so that cases run at once do not mix records.
void useOwnCrashFile() {
  // In this style the child starts the test program anew and runs this test up to the death
  // statement, instead of going on from a fork of a process that may have other threads. The lines
  // before that statement therefore run in the child too, and both sides arrive at the same crash
  // file path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication::setApplicationName(QString("crash_report_test.") +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
  QFile::remove(QString::fromStdString(CrashReporter::crashFilePath()));
}

QString crashFileText() {
  QFile file(QString::fromStdString(CrashReporter::crashFilePath()));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Called inside the death statement, so the hooks are set in the child and the test process keeps
// its own signal handling.
void installForDeath() {
  CrashReportConfig config = CrashReporter::debugConfig();
  config.customParameters = CrashReporter::customParameters(-5, "EST", "1.2.0", "7", "Linux");
  CrashReporter::install(config);
}

TEST(CrashHooksDeathTest, FatalSignalWritesAShortRecordAndEndsByTheSignal) {
  useOwnCrashFile();
  const std::pair<int, const char*> fatalSignals[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}};
  for (const auto& [number, name] : fatalSignals) {
    SCOPED_TRACE(name);
    // Removes the record of the previous signal, so the text read below comes from this one.
    QFile::remove(QString::fromStdString(CrashReporter::crashFilePath()));
    // The expected output is a regular expression, so the brackets around the number are escaped.
    std::string record = std::string("fatal signal ") + name + " \\(" + std::to_string(number) + "\\)";
    // The child has to be killed by the signal itself: a hook that wrote its record and then left
    // with an exit code would fail. The record is looked for on standard error here and in the
    // crash file afterwards.
    EXPECT_EXIT(
        {
          installForDeath();
          std::raise(number);
        },
        testing::KilledBySignal(number), record);
    QString text = crashFileText();
    EXPECT_TRUE(text.contains(QString("*** Orvane: fatal signal %1 (%2) at ").arg(name).arg(number)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("  appVersion: 1.2.0, buildNumber:7\n"));
    EXPECT_TRUE(text.contains("  timeZoneOffset: -5\n"));
  }
  // Gathers the read and write rights of group and others; none of them may be set, since a crash
  // record is for its owner alone.
  QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
  EXPECT_FALSE(QFile::permissions(QString::fromStdString(CrashReporter::crashFilePath())) & open);
}

TEST(CrashHooksDeathTest, TerminateReportsTheExceptionThenAborts) {
  useOwnCrashFile();
  // An exception that leaves a thread's function calls std::terminate, so join() does not return
  // and the child ends by SIGABRT.
  EXPECT_EXIT(
      {
        installForDeath();
        std::thread([] { throw std::runtime_error("lost in a thread"); }).join();
      },
      testing::KilledBySignal(SIGABRT),
      "Unhandled error: std::terminate: unhandled exception: lost in a thread");
  QString text = crashFileText();
  EXPECT_TRUE(text.contains("*** Orvane: std::terminate: unhandled exception: lost in a thread at "));
  // Ending through abort raises a signal that has a hook of its own. The file must hold the
  // exception's record alone, not a second one for the same crash.
  EXPECT_FALSE(text.contains("fatal signal SIGABRT"));
}

}  // namespace
}  // namespace orvane
