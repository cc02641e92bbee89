// The external data screen (object name "external_data"): choose a file, or
// fetch a URL with an HTTP GET and hand the body back as its UTF-8 bytes, as
// received (a QString would be twice their size).
//
//   ExternalDataScreen screen(window);
//   connect(&screen, &ExternalDataScreen::dataReady, pane, &Pane::load);
//   connect(&screen, &ExternalDataScreen::fileChosen, screen, &MainScreen::openFile);
//   screen.exec();
//
// A chosen file is checked (it must be a regular file that can be opened
// and held in memory) and handed back by its path, for the window to read
// off the UI thread; it has no size limit of its own. Only http and https
// URLs with a host are fetched. A fetch stops when no data arrives for
// kTimeoutMs and when the body grows past kMaxBytes; these,
// redirects that would leave https, HTTP errors and network errors are
// reported as notices and in the screen, and nothing is handed back. Cancel
// aborts the transfer, and so does closing the screen; neither is a failure.
#pragma once

#include <QDialog>
#include <QNetworkReply>
#include <QPointer>
#include <limits>
#include <optional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace orvane {

class ExternalDataScreen : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 30000;
  static constexpr qint64 kMaxBytes = 512ll * 1024 * 1024;

  explicit ExternalDataScreen(QWidget* parent = nullptr);
  ~ExternalDataScreen() override;

  void setLimits(int timeoutMs, qint64 maxBytes);
  // Validates and starts the GET; false (with a notice) for a bad URL.
  bool fetch(const QString& url);
  void cancelFetch();
  bool fetching() const { return reply_ != nullptr; }
  void openFile();
  void done(int result) override;
  // Where the text last handed back came from: the URL fetched or the
  // file's path; `fetched` tells which.
  QString source() const { return source_; }
  bool fetched() const { return fetched_; }
  // Empty when `url` is an http(s) URL with a host, else the reason.
  static QString validateUrl(const QString& url);
  // The file's bytes, read here and now, or nothing with the reason in
  // `error`: also for what is not a regular file (a FIFO, a device, a
  // directory), which is refused without reading. No limit unless given.
  static std::optional<QByteArray> readFile(const QString& path, QString* error,
                                            qint64 maxBytes = std::numeric_limits<qint64>::max());

 signals:
  void dataReady(const QByteArray& text);
  // A file to open (checked already; read by the receiver).
  void fileChosen(const QString& path);
  void failed(const QString& reason);

 private:
  void fail(const QString& reason);
  QString source_;
  bool fetched_ = false;
  void finished();
  void setBusy(bool busy);
  void setStatus(const QString& text, bool failure = false);
  void showLimits();

  QLineEdit* url_;
  QPushButton* fetchButton_;
  QPushButton* cancelButton_;
  QPushButton* openButton_;
  QProgressBar* progress_;
  QLabel* status_;
  QLabel* limits_;
  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
  QString failure_;
  bool cancelled_ = false;
  int timeoutMs_ = kTimeoutMs;
  qint64 maxBytes_ = kMaxBytes;
};

}  // namespace orvane
