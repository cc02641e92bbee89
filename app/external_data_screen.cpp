/*
 * Lets the user load a document from a local file or by an HTTP GET and hands the outcome on
 * through signals. fetch() starts one transfer at a time and keeps it in reply_; its handlers
 * watch the size and the progress, and finished() sorts the ending into cancelled, failed or
 * loaded. An abort runs finished() before it returns, so cancelled_ or failure_ must be set before
 * abort() is called. Failures go through fail() and leave the screen open for another try, while
 * success emits its signal and then closes the screen.
 */
#include "external_data_screen.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "file_loader.h"
#include "palette.h"
#include "utils.h"

namespace orvane {
namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

}  // namespace

ExternalDataScreen::ExternalDataScreen(QWidget* parent)
    : QDialog(parent), network_(new QNetworkAccessManager(this)) {
  setObjectName("external_data");
  setWindowTitle("Load External Data");
  setMinimumWidth(520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 18);
  layout->setSpacing(10);

  layout->addWidget(heading("From a file", this));
  openButton_ = new QPushButton("Open File\u2026", this);
  openButton_->setObjectName("openFile");
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(openButton_);
  fileRow->addStretch(1);
  layout->addLayout(fileRow);

  layout->addSpacing(8);
  layout->addWidget(heading("From a URL (HTTP GET)", this));
  url_ = new QLineEdit(this);
  url_->setObjectName("urlField");
  url_->setPlaceholderText("https://example.com/data.json");
  fetchButton_ = new QPushButton("Fetch", this);
  fetchButton_->setObjectName("fetchUrl");
  fetchButton_->setDefault(true);
  auto* urlRow = new QHBoxLayout;
  urlRow->addWidget(url_, 1);
  urlRow->addWidget(fetchButton_);
  layout->addLayout(urlRow);
  limits_ = new QLabel(this);
  limits_->setObjectName("limitsHint");
  limits_->setStyleSheet("color: " + sharedColourName(ColourRole::hint) + ";");
  layout->addWidget(limits_);
  showLimits();

  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(5);
  progress_->hide();
  status_ = new QLabel(this);
  status_->setObjectName("fetchStatus");
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);  // holds server texts and file names
  cancelButton_ = new QPushButton("Cancel", this);
  cancelButton_->setObjectName("cancelFetch");
  cancelButton_->hide();
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(cancelButton_);
  layout->addWidget(progress_);
  layout->addLayout(statusRow);

  auto* close = new QPushButton("Close", this);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(close);
  layout->addStretch(1);
  layout->addLayout(closeRow);

  connect(openButton_, &QPushButton::clicked, this, &ExternalDataScreen::openFile);
  connect(fetchButton_, &QPushButton::clicked, this, [this] { fetch(url_->text()); });
  // Enter in the field presses Fetch, the default button; a second handler
  // for it would fetch (or fail) twice.
  connect(cancelButton_, &QPushButton::clicked, this, &ExternalDataScreen::cancelFetch);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

ExternalDataScreen::~ExternalDataScreen() {
  // Gone with the screen: the transfer ends without a word.
  if (reply_) {
    // abort() emits finished at once; without the disconnect, that handler would work on a screen
    // already being destroyed.
    reply_->disconnect(this);
    reply_->abort();
  }
}

void ExternalDataScreen::done(int result) {
  // Closing the screen (Close, Escape) while fetching is a cancel, not a
  // failure to report.
  cancelFetch();
  QDialog::done(result);
}

// The time-out applies from the next fetch, since a request takes it at its start; the size limit
// is read by the handlers and also affects a transfer under way.
void ExternalDataScreen::setLimits(int timeoutMs, qint64 maxBytes) {
  timeoutMs_ = timeoutMs;
  maxBytes_ = maxBytes;
  showLimits();
}

void ExternalDataScreen::showLimits() {
  // Dividing by 1000.0 keeps fractions: 2500 ms is shown as 2.5 and 30000 ms as 30.
  limits_->setText(QString("http and https only; up to %1; a fetch stops after %2 s without data")
                       .arg(byteSizeText(maxBytes_))
                       .arg(timeoutMs_ / 1000.0));
}

void ExternalDataScreen::setStatus(const QString& text, bool failure) {
  status_->setText(text);
  // The empty style removes the error colour that an earlier failure left behind.
  status_->setStyleSheet(failure ? "color: " + sharedColourName(ColourRole::error) + ";" : QString());
}

// Returns the reason for a refusal, or an empty string when the URL can be fetched.
QString ExternalDataScreen::validateUrl(const QString& text) {
  QUrl url(text.trimmed(), QUrl::StrictMode);
  // Tested before validity, because an empty URL is also invalid and would get the less helpful
  // message.
  if (text.trimmed().isEmpty()) return "Enter a URL to fetch";
  if (!url.isValid()) return "This is not a valid URL";
  QString scheme = url.scheme().toLower();
  // A name typed without a scheme, such as data.json, parses as a relative URL and is refused here
  // because its scheme is empty.
  if (scheme != "http" && scheme != "https") return "Only http and https URLs can be fetched";
  if (url.host().isEmpty()) return "The URL has no host";
  return {};
}

// True means only that a transfer has started; its outcome arrives later through dataReady or
// failed. While one is under way, a further call changes nothing and returns false.
bool ExternalDataScreen::fetch(const QString& text) {
  if (reply_) return false;
  QString invalid = validateUrl(text);
  if (!invalid.isEmpty()) {
    fail(invalid);
    return false;
  }
  QNetworkRequest request(QUrl(text.trimmed(), QUrl::StrictMode));
  // The timer starts again whenever data moves, so it limits silence and not the length of the
  // whole download.
  request.setTransferTimeout(timeoutMs_);
  // Redirects are followed except from https to http, which would give up the encryption.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString("Orvane/") + ORVANE_VERSION);
  request.setRawHeader("Accept", "application/json, text/plain, */*");
  // Both marks describe the previous transfer and would make finished() misjudge this one.
  failure_.clear();
  cancelled_ = false;
  reply_ = network_->get(request);
  setBusy(true);
  setStatus("Connecting\u2026");
  // Signals of a transfer may still arrive after it ended (an abort leaves
  // queued ones behind): each handler acts only for the transfer under way.
  QNetworkReply* reply = reply_;
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
    if (reply != reply_) return;
    // A missing Content-Length reads as 0 and passes; the progress handler then does the counting.
    qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (length > maxBytes_) {
      failure_ = QString("The response is larger than %1").arg(byteSizeText(maxBytes_));
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
    if (reply != reply_) return;
    // Catches bodies that announced no length or sent more than they announced.
    if (received > maxBytes_) {
      failure_ = QString("The response is larger than %1").arg(byteSizeText(maxBytes_));
      reply->abort();
      return;
    }
    // The total is -1 when unknown, and the bar then keeps its moving, indefinite state. Otherwise
    // it counts in thousandths, so large byte counts never have to fit the bar's int: 250000 of
    // 1000000 bytes gives 250.
    if (total > 0) {
      progress_->setRange(0, 1000);
      progress_->setValue(int(double(received) / double(total) * 1000));
      setStatus(QString("Received %1 of %2").arg(byteSizeText(received), byteSizeText(total)));
    } else {
      setStatus(QString("Received %1").arg(byteSizeText(received)));
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply == reply_) finished();
  });
  return true;
}

void ExternalDataScreen::cancelFetch() {
  if (!reply_) return;
  // Set before the abort, because finished() runs inside it and reads the flag.
  cancelled_ = true;
  reply_->abort();
}

void ExternalDataScreen::finished() {
  QNetworkReply* reply = reply_;
  // Cleared first, so late signals of this transfer are ignored and a receiver of the signals
  // below can start a new fetch.
  reply_ = nullptr;
  // Deletion must wait for the event loop, as this code runs inside one of the reply's own
  // signals.
  reply->deleteLater();
  setBusy(false);
  // Reads as 0 when no HTTP answer arrived.
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A user's cancel, the size limit and the transfer time-out all end in the same Qt error. The
  // two marks are therefore tested first, and a cancellation left over after them is the time-out.
  if (cancelled_) {
    setStatus("Cancelled");
    return;
  }
  if (!failure_.isEmpty()) {
    fail(failure_);
    return;
  }
  if (reply->error() == QNetworkReply::OperationCanceledError) {
    fail(QString("No answer within %1 s").arg(timeoutMs_ / 1000.0));
    return;
  }
  // Followed redirects never show here; an error with a 3xx status is one that Qt declined to
  // follow.
  if (reply->error() != QNetworkReply::NoError && status >= 300 && status < 400) {
    if (reply->error() == QNetworkReply::TooManyRedirectsError) {
      fail("The server sent the request on too many times");
      return;
    }
    QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty()) target = QUrl::fromEncoded(reply->rawHeader("Location"));
    // A relative target is completed from the URL that sent it, so /b is shown with that URL's
    // scheme and host.
    fail(QString("The server sent the request on to %1, which cannot be fetched")
             .arg(reply->url().resolved(target).toString()));
    return;
  }
  // No status at all means the failure came before any HTTP answer, for instance in the name
  // lookup or the connection, so Qt's own text explains it best.
  if (reply->error() != QNetworkReply::NoError && status == 0) {
    fail(reply->errorString());
    return;
  }
  if (status < 200 || status >= 300) {
    QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // A server may send no reason phrase; trimming then removes the space left after the number,
    // giving "HTTP 404".
    fail(QString("The server answered HTTP %1 %2").arg(status).arg(reason).trimmed());
    return;
  }
  // A good status says nothing about the body: a connection closed before
  // Content-Length, a chunked body cut off or a decompression stopped by
  // Qt's guard all end here with part of the body only.
  if (reply->error() != QNetworkReply::NoError) {
    fail(QString("The download was cut short (%1); nothing was loaded").arg(reply->errorString()));
    return;
  }
  QByteArray body = reply->readAll();
  if (body.size() > maxBytes_) {
    fail(QString("The response is larger than %1").arg(byteSizeText(maxBytes_)));
    return;
  }
  setStatus(QString("Loaded %1").arg(byteSizeText(body.size())));
  // The address after redirects, without a password. It is set before dataReady, so a receiver can
  // already read where the data came from.
  source_ = reply->url().toDisplayString();
  fetched_ = true;
  emit dataReady(body);
  accept();
}

void ExternalDataScreen::openFile() {
  QString path = QFileDialog::getOpenFileName(this, "Open JSON", QString(),
                                              "JSON files (*.json *.txt);;All files (*)");
  if (path.isEmpty()) return;
  // Refused here (the screen stays open with the reason) when it cannot be
  // opened or held; the fetch limit is no limit for a local file.
  QString error;
  // Opened here only as a test: the handle is dropped at once and fileChosen passes on the path,
  // so the receiver opens the file again.
  if (!LocalFile::open(path, &error)) {
    fail(error);
    return;
  }
  source_ = path;
  fetched_ = false;
  emit fileChosen(path);
  accept();
}

// Returns nothing when the file cannot be opened within maxBytes or read; the reason is left to
// LocalFile to put in error.
std::optional<QByteArray> ExternalDataScreen::readFile(const QString& path, QString* error,
                                                       qint64 maxBytes) {
  std::optional<LocalFile> file = LocalFile::open(path, error, maxBytes);
  if (!file) return std::nullopt;
  return file->read(error);
}

// Shows the reason in the screen and as an overlay notice, then tells listeners. It does not close
// the screen.
void ExternalDataScreen::fail(const QString& reason) {
  setStatus(reason, true);
  Utils::overlayAlertMessage(reason);
  emit failed(reason);
}

void ExternalDataScreen::setBusy(bool busy) {
  progress_->setVisible(busy);
  // A range from 0 to 0 makes the bar move without a value until a total size is known, and clears
  // the previous transfer's position.
  progress_->setRange(0, 0);
  cancelButton_->setVisible(busy);
  fetchButton_->setEnabled(!busy);
  openButton_->setEnabled(!busy);
}

}  // namespace orvane
