// Loading external data: files, and HTTP GETs against a real server on
// 127.0.0.1 run by the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <chrono>
#include <future>
#include <map>

#include "app_fixture.h"
#include "code_edit.h"
#include "external_data_screen.h"
#include "file_loader.h"

namespace orvane {
namespace {

// A body for the large-text view with a byte that is not UTF-8.
QByteArray largeBody() {
  QByteArray body = "[\"\xFF\"";
  for (int i = 0; i < 1200000; ++i) body += ",1";
  return body + "]";
}

// Answers GET requests by path; "/slow" sends headers and then nothing.
class HttpServer : public QObject {
 public:
  HttpServer() {
    // The test talks to 127.0.0.1 directly, whatever proxy the machine sets.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  int requests = 0;

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    ++requests;
    QByteArray path = buffer.split(' ').value(1);
    buffer.clear();
    auto reply = [socket](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
      socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
      socket->flush();
      socket->disconnectFromHost();
    };
    if (path == "/ok") {
      QByteArray body = "{\"name\": \"caf\xC3\xA9\"}";
      reply("200 OK", "Content-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n", body);
    } else if (path == "/large") {
      QByteArray body = largeBody();
      reply("200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
    } else if (path == "/big") {
      QByteArray body(5000, 'x');
      reply("200 OK", "Content-Length: 5000\r\n", body);
    } else if (path == "/big-unsized") {
      socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      socket->write(QByteArray(5000, 'x'));
      socket->flush();
      socket->disconnectFromHost();
    } else if (path == "/slow") {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
      socket->flush();
    } else if (path == "/cut-short") {
      // Promises more than it sends, then hangs up.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"a\": 1}");
      socket->flush();
      socket->disconnectFromHost();
    } else if (path == "/chunks-cut") {
      // One chunk, then the connection ends without the closing chunk.
      socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{\"a\": 1}\r\n");
      socket->flush();
      socket->disconnectFromHost();
    } else if (path == "/inflates") {
      // 20 MB of spaces in a few KB: Qt's decompression guard stops it.
      QByteArray packed = qCompress(QByteArray(20 << 20, ' '), 9).mid(4);  // zlib stream
      reply("200 OK", "Content-Encoding: deflate\r\nContent-Length: " +
                          QByteArray::number(packed.size()) + "\r\n", packed);
    } else if (path == "/page") {
      QByteArray body = "<!doctype html>\n<html><body>Sign in</body></html>";
      reply("200 OK", "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n",
            body);
    } else if (path == "/fetched") {
      QByteArray body = "{\"from\": \"the server\", \"n\": [1, 2]}";
      reply("200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
    } else if (path == "/markup") {
      reply("500 <b>Bold</b> <a href='x'>link</a>", "Content-Length: 0\r\n", "");
    } else if (path == "/moved") {
      reply("302 Found", "Location: /ok\r\nContent-Length: 0\r\n", "");
    } else if (path == "/loop") {
      reply("302 Found", "Location: /loop\r\nContent-Length: 0\r\n", "");
    } else if (path == "/to-ftp") {
      reply("302 Found", "Location: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n", "");
    } else {
      reply("404 Not Found", "Content-Length: 0\r\n", "");
    }
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

struct Fetched {
  QString text;
  QString failure;
  bool done = false;
};

Fetched fetch(ExternalDataScreen& screen, const QString& url) {
  Fetched out;
  QObject::connect(&screen, &ExternalDataScreen::dataReady, [&](const QByteArray& t) { out.text = QString::fromUtf8(t); out.done = true; });
  QObject::connect(&screen, &ExternalDataScreen::failed, [&](const QString& f) { out.failure = f; out.done = true; });
  if (screen.fetch(url)) {
    for (int i = 0; i < 500 && !out.done; ++i) QTest::qWait(10);
  }
  screen.disconnect();
  return out;
}

TEST(ExternalData, FetchesJsonOverHttp) {
  HttpServer server;
  ExternalDataScreen screen;
  Fetched ok = fetch(screen, server.url("/ok"));
  EXPECT_EQ(ok.failure, "");
  EXPECT_EQ(ok.text, QString::fromUtf8("{\"name\": \"caf\xC3\xA9\"}"));
  EXPECT_EQ(screen.result(), QDialog::Accepted);
}

TEST(ExternalData, ServerErrorsAndLimits) {
  HttpServer server;
  struct Case { QString path; QString failureStart; };
  const Case cases[] = {
      {"/missing", "The server answered HTTP 404"},
      {"/big", "The response is larger than"},
      {"/big-unsized", "The response is larger than"},
      {"/slow", "No answer within"},
  };
  for (const Case& c : cases) {
    ExternalDataScreen screen;
    screen.setLimits(400, 1000);
    Fetched out = fetch(screen, server.url(c.path));
    EXPECT_TRUE(out.done) << c.path.toStdString();
    EXPECT_TRUE(out.text.isEmpty()) << c.path.toStdString();
    EXPECT_TRUE(out.failure.startsWith(c.failureStart))
        << c.path.toStdString() << ": " << out.failure.toStdString();
    EXPECT_FALSE(screen.fetching());
  }
}

// A transfer that breaks off is a failure whatever the status said, and no
// part of the body is handed on.
TEST(ExternalData, BodiesCutShortAreFailures) {
  HttpServer server;
  for (const QString path : {"/cut-short", "/chunks-cut", "/inflates"}) {
    ExternalDataScreen screen;
    Fetched out = fetch(screen, server.url(path));
    EXPECT_TRUE(out.done) << path.toStdString();
    EXPECT_TRUE(out.text.isEmpty()) << path.toStdString() << ": " << out.text.left(40).toStdString();
    EXPECT_TRUE(out.failure.startsWith("The download was cut short"))
        << path.toStdString() << ": " << out.failure.toStdString();
    EXPECT_FALSE(screen.fetching());
    EXPECT_NE(screen.result(), QDialog::Accepted) << path.toStdString();
  }
}

TEST(ExternalData, OnlyHttpUrlsAreFetched) {
  HttpServer server;
  ExternalDataScreen screen;
  for (const QString& bad : {QString(""), QString("not a url"), QString("ftp://127.0.0.1/x"),
                             QString("file:///etc/passwd"), QString("http://"), QString("javascript:alert(1)")}) {
    EXPECT_FALSE(ExternalDataScreen::validateUrl(bad).isEmpty()) << bad.toStdString();
    Fetched out = fetch(screen, bad);
    EXPECT_FALSE(out.failure.isEmpty()) << bad.toStdString();
  }
  EXPECT_EQ(server.requests, 0);
  EXPECT_TRUE(ExternalDataScreen::validateUrl(server.url("/ok")).isEmpty());
  Fetched redirected = fetch(screen, server.url("/to-ftp"));
  EXPECT_TRUE(redirected.text.isEmpty());
  EXPECT_FALSE(redirected.failure.isEmpty());
}

TEST(ExternalData, CancelStopsAFetch) {
  HttpServer server;
  ExternalDataScreen screen;
  Fetched out;
  QObject::connect(&screen, &ExternalDataScreen::dataReady, [&](const QByteArray& t) { out.text = QString::fromUtf8(t); });
  ASSERT_TRUE(screen.fetch(server.url("/slow")));
  QTest::qWait(100);
  screen.cancelFetch();
  for (int i = 0; i < 100 && screen.fetching(); ++i) QTest::qWait(10);
  EXPECT_FALSE(screen.fetching());
  EXPECT_TRUE(out.text.isEmpty());
}

TEST(ExternalData, ReadsFilesWithinTheLimit) {
  QTemporaryDir dir;
  QString path = dir.filePath("doc.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"a\": 1}");
  file.close();
  QString error;
  EXPECT_EQ(ExternalDataScreen::readFile(path, &error).value_or("?"), "{\"a\": 1}");
  EXPECT_FALSE(ExternalDataScreen::readFile(path, &error, 4));
  EXPECT_TRUE(error.contains("larger than")) << error.toStdString();
  EXPECT_FALSE(ExternalDataScreen::readFile(dir.filePath("none.json"), &error));
  EXPECT_TRUE(error.startsWith("Cannot open")) << error.toStdString();
}

// What is not a regular file is refused without reading: a device never
// ends, a FIFO blocks until a writer comes.
TEST(ExternalData, RefusesWhatIsNotARegularFile) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {QString("/dev/zero"), fifo, dir.path()}) {
    auto reading = std::async(std::launch::async, [path] {
      QString error;
      std::optional<QByteArray> bytes = ExternalDataScreen::readFile(path, &error);
      return std::make_pair(bytes.has_value(), error);
    });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let a blocked open go, so the test ends and reports.
      int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
      reading.wait();
      ::close(writer);
      ADD_FAILURE() << path.toStdString() << ": the read blocked";
      continue;
    }
    auto [read, error] = reading.get();
    EXPECT_FALSE(read) << path.toStdString();
    EXPECT_EQ(error, QFileInfo(path).fileName() + " is not a regular file") << error.toStdString();
  }
}

TEST_F(ViewerTest, OpeningADeviceKeepsTheInput) {
  setInput(R"({"keep": 1})");
  EXPECT_FALSE(screen()->openFile("/dev/zero"));
  EXPECT_EQ(noticeTexts(NoticeKind::alert), QStringList({"zero is not a regular file"}));
  EXPECT_EQ(input()->text(), R"({"keep": 1})");
}

// A file too large for the spot is read off the UI thread: openFile returns
// with the old text still in place and a note in the input bar, and the text
// comes in from the event loop. Until then a later open, a fetched body or
// Clear supersedes it: the text of the superseded file never comes in.
TEST_F(ViewerTest, LargeFilesLoadOffTheUiThreadAndTheLatestLoadWins) {
  auto writeFile = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  auto document = [](char tag, qsizetype bytes) {
    QByteArray doc = "{\"tag\": \"" + QByteArray(1, tag) + "\", \"fill\": [";
    while (doc.size() < bytes) doc += "\"" + QByteArray(60, tag) + "\",\n";
    return doc + "0]}";
  };
  const QByteArray first = document('a', 2 * FileLoader::kInlineBytes);
  const QByteArray second = document('b', 3 * FileLoader::kInlineBytes);
  const QString firstPath = writeFile("first.json", first);
  const QString secondPath = writeFile("second.json", second);
  const QString smallPath = writeFile("small.json", "{\"small\": true}");

  struct Case {
    const char* name;
    std::function<void()> supersede;  // runs before the event loop does
    QByteArray input;
    QString title;
  } cases[] = {
      {"nothing after it", [] {}, first, "first.json \u2014 Orvane"},
      {"a second large file", [&] { ASSERT_TRUE(screen()->openFile(secondPath)); }, second,
       "second.json \u2014 Orvane"},
      {"a small file, read on the spot", [&] { ASSERT_TRUE(screen()->openFile(smallPath)); },
       "{\"small\": true}", "small.json \u2014 Orvane"},
      {"Clear", [&] { QTest::mouseClick(input()->findChild<QToolButton*>("actionClear"), Qt::LeftButton); },
       "", "Orvane"},
  };
  for (const Case& c : cases) {
    setInput(R"({"old": 1})");
    screen()->window()->setWindowTitle("Orvane");
    notices_.clear();
    ASSERT_TRUE(screen()->openFile(firstPath)) << c.name;
    EXPECT_TRUE(screen()->loading()) << c.name;
    EXPECT_EQ(input()->text(), R"({"old": 1})") << c.name << ": the file is not read on the spot";
    EXPECT_EQ(input()->loadingNote(), "Opening first.json (2 MB)\u2026") << c.name;
    EXPECT_TRUE(input()->findChild<QLabel*>("loadingNote")->isVisible()) << c.name;
    c.supersede();
    settle();
    EXPECT_FALSE(screen()->loading()) << c.name;
    EXPECT_TRUE(input()->utf8Text() == c.input) << c.name;
    EXPECT_EQ(screen()->window()->windowTitle(), c.title) << c.name;
    EXPECT_TRUE(input()->loadingNote().isEmpty()) << c.name;
    EXPECT_FALSE(input()->findChild<QLabel*>("loadingNote")->isVisible()) << c.name;
    EXPECT_TRUE(notices_.empty()) << c.name;
  }
}

// A local file has no size limit of its own: one larger than the fetch limit
// opens, and one that cannot be held is refused with a plain reason while the
// input stays (a sparse file, so nothing of that size is written).
TEST_F(ViewerTest, LocalFilesAreLimitedByMemoryNotByTheFetchLimit) {
  const QString path = dir_.filePath("huge.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
  for (qint64 size : {ExternalDataScreen::kMaxBytes + 1, memory + (qint64(1) << 30)}) {
    if (!file.resize(size)) GTEST_SKIP() << "no sparse file of " << size << " bytes here";
    QString error;
    std::optional<LocalFile> opened = LocalFile::open(path, &error);
    if (size <= memory) {
      ASSERT_TRUE(opened) << error.toStdString();
      EXPECT_EQ(opened->size(), size);
      continue;
    }
    EXPECT_FALSE(opened);
    setInput(R"({"keep": 1})");
    notices_.clear();
    EXPECT_FALSE(screen()->openFile(path));
    EXPECT_EQ(noticeTexts(NoticeKind::alert), QStringList({"huge.json (" + byteSizeText(size) + ") does not fit in memory"}));
    EXPECT_EQ(input()->text(), R"({"keep": 1})");
  }
}

TEST(ExternalData, FollowsRedirectsWithinHttp) {
  HttpServer server;
  ExternalDataScreen screen;
  Fetched out = fetch(screen, server.url("/moved"));
  EXPECT_EQ(out.failure, "");
  EXPECT_EQ(out.text, QString::fromUtf8("{\"name\": \"caf\xC3\xA9\"}"));
  EXPECT_EQ(server.requests, 2);
}

// Redirects that are not followed say where they led.
TEST(ExternalData, RedirectsThatAreNotFollowed) {
  HttpServer server;
  struct Case { QString path, failure; };
  const Case cases[] = {
      {"/to-ftp", "The server sent the request on to ftp://127.0.0.1/x, which cannot be fetched"},
      {"/loop", "The server sent the request on too many times"},
  };
  for (const Case& c : cases) {
    ExternalDataScreen screen;
    Fetched out = fetch(screen, server.url(c.path));
    EXPECT_EQ(out.failure.toStdString(), c.failure.toStdString()) << c.path.toStdString();
    EXPECT_TRUE(out.text.isEmpty());
  }
}

// Enter in the URL field fetches once.
TEST(ExternalData, EnterInTheUrlFieldFetchesOnce) {
  HttpServer server;
  ExternalDataScreen screen;
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  int failures = 0;
  QObject::connect(&screen, &ExternalDataScreen::failed, [&] { ++failures; });
  auto* field = screen.findChild<QLineEdit*>("urlField");
  field->setText("ftp://127.0.0.1/x");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(failures, 1);
  field->setText(server.url("/missing"));
  QTest::keyClick(field, Qt::Key_Return);
  for (int i = 0; i < 300 && screen.fetching(); ++i) QTest::qWait(10);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(server.requests, 1);
}

// While a fetch runs the screen shows its progress and a Cancel; a cancel
// puts the controls back and is not reported as a failure.
TEST(ExternalData, BusyControlsAndCancel) {
  HttpServer server;
  ExternalDataScreen screen;
  screen.show();
  auto* cancel = screen.findChild<QPushButton*>("cancelFetch");
  auto* fetchButton = screen.findChild<QPushButton*>("fetchUrl");
  auto* progress = screen.findChild<QProgressBar*>();
  ASSERT_TRUE(cancel && fetchButton && progress);
  EXPECT_FALSE(cancel->isVisible());
  int failures = 0;
  QObject::connect(&screen, &ExternalDataScreen::failed, [&] { ++failures; });
  ASSERT_TRUE(screen.fetch(server.url("/slow")));
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(fetchButton->isEnabled());
  for (int i = 0; i < 100 && server.requests == 0; ++i) QTest::qWait(10);
  QTest::mouseClick(cancel, Qt::LeftButton);
  for (int i = 0; i < 100 && screen.fetching(); ++i) QTest::qWait(10);
  EXPECT_FALSE(screen.fetching());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(fetchButton->isEnabled());
  EXPECT_EQ(screen.findChild<QLabel*>("fetchStatus")->text(), "Cancelled");
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(screen.isVisible());
}

// Closing the screen mid-fetch (Close, Escape, or the screen going away)
// ends the transfer without a failure and hands nothing back.
TEST(ExternalData, ClosingTheScreenEndsAFetchQuietly) {
  HttpServer server;
  enum How { Reject, Escape, Destroy };
  for (How how : {Reject, Escape, Destroy}) {
    auto screen = std::make_unique<ExternalDataScreen>();
    screen->show();
    int failures = 0, handed = 0;
    QObject::connect(screen.get(), &ExternalDataScreen::failed, [&] { ++failures; });
    QObject::connect(screen.get(), &ExternalDataScreen::dataReady, [&] { ++handed; });
    const int before = server.requests;
    ASSERT_TRUE(screen->fetch(server.url("/slow")));
    for (int i = 0; i < 100 && server.requests == before; ++i) QTest::qWait(10);
    if (how == Reject) screen->reject();
    if (how == Escape) QTest::keyClick(screen.get(), Qt::Key_Escape);
    if (how == Destroy) screen.reset();
    QApplication::processEvents();
    if (screen) {
      EXPECT_FALSE(screen->fetching()) << how;
      EXPECT_FALSE(screen->isVisible()) << how;
      EXPECT_EQ(screen->findChild<QLabel*>("fetchStatus")->text(), "Cancelled") << how;
    }
    EXPECT_EQ(failures, 0) << how;
    EXPECT_EQ(handed, 0) << how;
  }
}

// The screen's own file button: the chosen file is handed back by its path,
// also when it is larger than the fetch limit (that limit is for URLs); what
// cannot be opened is an alert and the screen stays open.
TEST(ExternalData, OpenFileButtonHandsTheFileBack) {
  QTemporaryDir dir;
  QString path = dir.filePath("doc.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"from\": \"file\"}");
  file.close();
  const QString fifo = dir.filePath("pipe.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  struct Case {
    QString chosen;
    qint64 fetchLimit;
    QString failure;  // empty: handed back
  } cases[] = {
      {path, 1000, ""},
      {path, 4, ""},
      {fifo, 1000, "pipe.json is not a regular file"},
  };
  for (const Case& c : cases) {
    ExternalDataScreen screen;
    screen.setLimits(1000, c.fetchLimit);
    screen.show();
    QString chosen, failure;
    int handed = 0;
    QObject::connect(&screen, &ExternalDataScreen::fileChosen, [&](const QString& p) { chosen = p; });
    QObject::connect(&screen, &ExternalDataScreen::dataReady, [&] { ++handed; });
    QObject::connect(&screen, &ExternalDataScreen::failed, [&](const QString& f) { failure = f; });
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(c.chosen);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(screen.findChild<QPushButton*>("openFile"), Qt::LeftButton);
    EXPECT_EQ(handed, 0) << "a file is read by the window, not the screen";
    if (c.failure.isEmpty()) {
      EXPECT_EQ(chosen, c.chosen);
      EXPECT_EQ(failure, "");
      EXPECT_EQ(screen.result(), QDialog::Accepted);
      EXPECT_EQ(screen.source(), c.chosen);
    } else {
      EXPECT_EQ(chosen, "");
      EXPECT_EQ(failure, c.failure);
      EXPECT_TRUE(screen.isVisible());
    }
  }
}

// From the window's toolbar: the screen opens, fetches, and the text lands in
// the input pane; a server that cannot be reached is an alert notice on the
// window and the screen stays open for another try.
TEST_F(ViewerTest, ToolbarFetchFillsTheInputPane) {
  HttpServer server;
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QString("http://127.0.0.1:%1/x").arg(closed.serverPort());
  closed.close();
  viewState()->setAction(ActionButton::compact);
  bool stayedOpen = false;
  QString shownName;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shownName = dialog->objectName();
    auto* field = dialog->findChild<QLineEdit*>("urlField");
    auto* fetchButton = dialog->findChild<QPushButton*>("fetchUrl");
    field->setText(refused);
    QTest::mouseClick(fetchButton, Qt::LeftButton);
    for (int i = 0; i < 500 && dialog->fetching(); ++i) QTest::qWait(10);
    stayedOpen = dialog->isVisible();
    field->setText(server.url("/ok"));
    QTest::mouseClick(fetchButton, Qt::LeftButton);
  });
  QTest::mouseClick(screen()->findChild<QToolButton*>("loadData"), Qt::LeftButton);
  EXPECT_EQ(shownName, "external_data");
  EXPECT_TRUE(stayedOpen);
  QStringList alerts = noticeTexts(NoticeKind::alert);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains("refused", Qt::CaseInsensitive)) << alerts[0].toStdString();
  EXPECT_EQ(input()->text(), QString::fromUtf8("{\"name\": \"caf\xC3\xA9\"}"));
  // The format on show stays and shows the fetched document.
  settle();
  EXPECT_EQ(viewState()->action(), ActionButton::compact);
  EXPECT_EQ(output()->text(), QString::fromUtf8("{\"name\":\"caf\xC3\xA9\"}"));
}

// A fetched body reaches the input pane as the bytes it came in, the way
// an opened file does (not decoded into a text of twice the size and back).
TEST_F(ViewerTest, AFetchedBodyGoesInAsItsBytesLikeAnOpenedFile) {
  HttpServer server;
  const QByteArray body = largeBody();
  ASSERT_GT(body.size(), LargeText::kLargeTextBytes);
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("urlField")->setText(server.url("/large"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("fetchUrl"), Qt::LeftButton);
  });
  QTest::mouseClick(screen()->findChild<QToolButton*>("loadData"), Qt::LeftButton);
  ASSERT_TRUE(input()->largeMode());
  EXPECT_TRUE(input()->utf8Text() == body) << "the stray byte is kept, as from a file";

  QString path = dir_.filePath("large.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body);
  file.close();
  input()->actionClear();
  ASSERT_TRUE(screen()->openFile(path));
  settle();
  EXPECT_TRUE(input()->utf8Text() == body);
}

// From the window: a body cut short leaves the input as it was; a server's
// reason phrase is shown as the text it is, never as markup.
TEST_F(ViewerTest, FailedFetchesKeepTheInputAndShowServerTextPlain) {
  HttpServer server;
  setInput(R"({"keep": 1})");
  QStringList statusFormats;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("urlField");
    for (const char* path : {"/cut-short", "/markup"}) {
      field->setText(server.url(path));
      QTest::mouseClick(dialog->findChild<QPushButton*>("fetchUrl"), Qt::LeftButton);
      for (int i = 0; i < 500 && dialog->fetching(); ++i) QTest::qWait(10);
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->text().contains("<b>")) statusFormats << label->objectName();
      EXPECT_TRUE(!label->text().contains("<b>") || label->textFormat() == Qt::PlainText)
          << label->objectName().toStdString() << " would show markup";
    }
    dialog->reject();
  });
  QTest::mouseClick(screen()->findChild<QToolButton*>("loadData"), Qt::LeftButton);
  EXPECT_EQ(statusFormats, QStringList({"fetchStatus"}));
  QStringList alerts = noticeTexts(NoticeKind::alert);
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_TRUE(alerts[0].startsWith("The download was cut short")) << alerts[0].toStdString();
  EXPECT_EQ(alerts[1], "The server answered HTTP 500 <b>Bold</b> <a href='x'>link</a>");
  for (QLabel* label : provider_->app()->notices()->findChildren<QLabel*>()) {
    EXPECT_TRUE(!label->text().contains("<b>") || label->textFormat() == Qt::PlainText);
  }
  EXPECT_EQ(input()->text(), R"({"keep": 1})");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Fetches `url` through the toolbar's screen, as a user would.
void fetchFromToolbar(MainScreen* screen, const QString& url) {
  QTimer::singleShot(0, [url] {
    auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("urlField")->setText(url);
    QTest::mouseClick(dialog->findChild<QPushButton*>("fetchUrl"), Qt::LeftButton);
    for (int i = 0; i < 500 && dialog->isVisible(); ++i) QTest::qWait(10);
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(screen->findChild<QToolButton*>("loadData"), Qt::LeftButton);
}

// After each kind of load the output shows the new document in the format
// on show (not the old document or its query result), the title names the
// source, and Save writes the new output.
TEST_F(ViewerTest, OutputFollowsEachKindOfLoad) {
  HttpServer server;
  auto writeFile = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const QString opened = writeFile("opened.json", "{\"from\": \"a file\"}");
  const QString dropped = writeFile("dropped.json", "[\"dropped\"]");
  const QString onText = writeFile("on-text.json", "{\"dropped on\": \"the text\"}");
  const QString chosen = writeFile("chosen.json", "{\"chosen in\": \"the screen\"}");
  struct Case {
    const char* kind;
    std::function<void()> load;
    QString output;
    QString title;
  } cases[] = {
      {"open", [&] { screen()->openFile(opened); }, "{\"from\":\"a file\"}", "opened.json \u2014 Orvane"},
      {"drop on the window",
       [&] {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(dropped)});
         QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         static_cast<QObject*>(screen())->event(&drop);
       },
       "[\"dropped\"]", "dropped.json \u2014 Orvane"},
      {"open from the screen",
       [&] {
         QTimer::singleShot(0, [&] {
           auto* dialog = qobject_cast<ExternalDataScreen*>(QApplication::activeModalWidget());
           ASSERT_NE(dialog, nullptr);
           QTimer::singleShot(0, [&] {
             auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
             ASSERT_NE(files, nullptr);
             files->selectFile(chosen);
             QMetaObject::invokeMethod(files, "accept");
           });
           QTest::mouseClick(dialog->findChild<QPushButton*>("openFile"), Qt::LeftButton);
         });
         QTest::mouseClick(screen()->findChild<QToolButton*>("loadData"), Qt::LeftButton);
       },
       "{\"chosen in\":\"the screen\"}", "chosen.json \u2014 Orvane"},
      {"drop on the input", [&] { emit input()->edit()->filesDropped({onText}); },
       "{\"dropped on\":\"the text\"}", "on-text.json \u2014 Orvane"},
      {"fetch", [&] { fetchFromToolbar(screen(), server.url("/fetched")); },
       "{\"from\":\"the server\",\"n\":[1,2]}", server.url("/fetched") + " \u2014 Orvane"},
  };
  for (const Case& c : cases) {
    setInput(R"({"old": {"inner": 1}})");
    screen()->actionCompact();
    query("old");
    ASSERT_EQ(output()->text(), "{\"inner\":1}");
    c.load();
    settle();
    EXPECT_EQ(viewState()->action(), ActionButton::compact) << c.kind;
    EXPECT_EQ(output()->text(), c.output) << c.kind;
    EXPECT_EQ(screen()->window()->windowTitle(), c.title) << c.kind;
    EXPECT_TRUE(screen()->findChild<QToolButton*>("compact")->isChecked()) << c.kind;
    const QString target = dir_.filePath("saved.json");
    screen()->setSaveDialog([&](const QString&) { return target; });
    screen()->actionSave();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), c.output.toUtf8() + "\n") << c.kind;
  }
  // Clearing the input takes the source's name out of the title.
  QTest::mouseClick(input()->findChild<QToolButton*>("actionClear"), Qt::LeftButton);
  EXPECT_EQ(screen()->window()->windowTitle(), "Orvane");
  // A load that is not JSON clears the output, so Save has nothing old.
  setInput("[1]");
  screen()->actionBeautify();
  settle();
  notices_.clear();
  screen()->openFile(writeFile("broken.json", "[1, 2"));
  settle();
  EXPECT_EQ(output()->text(), "");
  EXPECT_EQ(noticeTexts(NoticeKind::warning), QStringList{"Invalid Json Text"});
  EXPECT_EQ(noticeTexts(NoticeKind::information), QStringList{"line 1, column 6: Unexpected end of input (unclosed array)"});
}

// A page or an error text from a server, fetched while no format is on
// show, is said not to be JSON as it arrives, with the place.
TEST_F(ViewerTest, FetchedBodyThatIsNotJsonSaysSo) {
  HttpServer server;
  notices_.clear();
  fetchFromToolbar(screen(), server.url("/page"));
  settle();
  EXPECT_TRUE(input()->text().startsWith("<!doctype html>"));
  EXPECT_EQ(noticeTexts(NoticeKind::warning),
            QStringList{"The body fetched from " + server.url("/page") + " is not JSON"});
  EXPECT_EQ(noticeTexts(NoticeKind::information), QStringList{"line 1, column 1: Unexpected character '<'"});
  EXPECT_TRUE(input()->jsonProblemMark());
  // A JSON body says nothing.
  notices_.clear();
  fetchFromToolbar(screen(), server.url("/fetched"));
  settle();
  EXPECT_TRUE(noticeTexts(NoticeKind::warning).isEmpty());
  EXPECT_FALSE(input()->jsonProblemMark());
}

}  // namespace
}  // namespace orvane
