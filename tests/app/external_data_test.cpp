// Loading external data: files, and HTTP GETs against a real server on
// 127.0.0.1 run by the test.
#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "external_data_screen.h"

namespace orvane {
namespace {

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
  QObject::connect(&screen, &ExternalDataScreen::dataReady, [&](const QString& t) { out.text = t; out.done = true; });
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
  QObject::connect(&screen, &ExternalDataScreen::dataReady, [&](const QString& t) { out.text = t; });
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
  EXPECT_EQ(ExternalDataScreen::readTextFile(path, &error).value_or("?"), "{\"a\": 1}");
  EXPECT_FALSE(ExternalDataScreen::readTextFile(path, &error, 4));
  EXPECT_TRUE(error.contains("larger than")) << error.toStdString();
  EXPECT_FALSE(ExternalDataScreen::readTextFile(dir.filePath("none.json"), &error));
  EXPECT_TRUE(error.startsWith("Cannot open")) << error.toStdString();
}

}  // namespace
}  // namespace orvane
