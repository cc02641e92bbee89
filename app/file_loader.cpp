/*
 * Opens regular files, reads them slice by slice and turns the bytes into a text for a pane.
 * FileLoader::load handles a small file before it returns; a larger one goes to the global thread
 * pool, and its result is posted back to the application's thread, where the signals are emitted.
 * Each pooled load has its own shared atomic flag: setting it stops the reading, and comparing it
 * with cancel_ tells whether a result still belongs to the current load.
 */
#include "file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "large_text_view.h"

namespace orvane {
namespace {

// Read a slice at a time, so a superseded load stops soon.
constexpr qint64 kSlice = qint64(8) << 20;

// This is installed memory, not free memory, so an allocation can still fail later. When sysconf
// gives no answer the result is kNoLimit, and open() then refuses nothing on this ground.
qint64 physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : LocalFile::kNoLimit;
}

QString tooLargeForMemory(const QString& name, qint64 size) {
  return QString("%1 (%2) does not fit in memory").arg(name, byteSizeText(size));
}

}  // namespace

// Whole units are rounded down, so 1048575 bytes give "1023 KB"; only sizes from 1 GB to below 10
// GB get a decimal, as in "1.5 GB".
QString byteSizeText(qint64 bytes) {
  if (bytes >= qint64(10) << 30) return QString("%1 GB").arg(bytes >> 30);
  if (bytes >= qint64(1) << 30) return QString("%1 GB").arg(double(bytes) / double(1 << 30), 0, 'f', 1);
  if (bytes >= 1024 * 1024) return QString("%1 MB").arg(bytes / (1024 * 1024));
  if (bytes >= 1024) return QString("%1 KB").arg(bytes / 1024);
  return QString("%1 bytes").arg(bytes);
}

LoadedText LoadedText::prepare(QByteArray bytes) {
  LoadedText text;
  if (LargeText::needed(bytes)) {
    text.large = LargeText::make(std::move(bytes));
  } else {
    text.bytes = std::move(bytes);
  }
  return text;
}

qsizetype LoadedText::size() const { return large ? large->bytes.size() : bytes.size(); }

LocalFile::LocalFile(QString path, int fd, qint64 size, qint64 maxBytes)
    : path_(std::move(path)), fd_(fd), size_(size), maxBytes_(maxBytes) {}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner on its way from open() into the pool task.
LocalFile::LocalFile(LocalFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_), maxBytes_(other.maxBytes_) {}

LocalFile::~LocalFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<LocalFile> LocalFile::open(const QString& path, QString* error, qint64 maxBytes) {
  const QString name = QFileInfo(path).fileName();
  // Opened without blocking and checked on the open descriptor: a FIFO would
  // block the window until a writer came, a device (/dev/zero) never ends,
  // and a check by name before the open could be raced.
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = QString("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = QString("%1 is not a regular file").arg(name);
    return std::nullopt;
  }
  // No LocalFile owns the descriptor yet, so each refusal closes it by hand. A size equal to the
  // limit passes.
  if (info.st_size > maxBytes) {
    ::close(fd);
    *error = QString("%1 is larger than %2").arg(name, byteSizeText(maxBytes));
    return std::nullopt;
  }
  if (info.st_size > physicalMemory()) {
    ::close(fd);
    *error = tooLargeForMemory(name, info.st_size);
    return std::nullopt;
  }
  return LocalFile(path, fd, info.st_size, maxBytes);
}

// The size from open() is only a first guess; the end is where ::read returns 0. With a limit of
// 100, a file that grew from 90 to 150 bytes is read to 101 and refused. kNoLimit is used as it is
// because adding one would overflow.
std::optional<QByteArray> LocalFile::read(QString* error, const std::atomic<bool>* cancel) {
  const QString name = QFileInfo(path_).fileName();
  // One byte more than the limit tells a file that grew past it.
  const qint64 most = maxBytes_ == kNoLimit ? kNoLimit : maxBytes_ + 1;
  QByteArray bytes;
  qint64 filled = 0;
  try {
    bytes.resize(qsizetype(std::min(size_, most)));
    for (;;) {
      if (cancel && cancel->load()) return std::nullopt;
      if (filled == bytes.size()) {
        // The whole size read: a file still growing is read on.
        if (filled >= most) break;
        bytes.resize(qsizetype(std::min(filled + kSlice, most)));
      }
      const qint64 want = std::min<qint64>(kSlice, bytes.size() - filled);
      const ssize_t n = ::read(fd_, bytes.data() + filled, size_t(want));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = QString("Cannot read %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
      }
      if (n == 0) break;
      filled += n;
    }
    // Cuts off the spare room added while looking for the end, or left by a file that shrank.
    bytes.truncate(qsizetype(filled));
  } catch (const std::bad_alloc&) {
    *error = tooLargeForMemory(name, std::max(size_, filled));
    return std::nullopt;
  }
  if (filled > maxBytes_) {
    *error = QString("%1 is larger than %2").arg(name, byteSizeText(maxBytes_));
    return std::nullopt;
  }
  return bytes;
}

FileLoader::FileLoader(QObject* parent) : QObject(parent) {}

// Gone without a word: the receivers may be going too.
FileLoader::~FileLoader() {
  if (cancel_) *cancel_ = true;
}

// The flag is released before ended is emitted, so receivers already see loading() as false.
void FileLoader::cancel() {
  if (!cancel_) return;
  *cancel_ = true;
  cancel_.reset();
  emit ended();
}

// The earlier load is cancelled first, even if the new path is then refused. A file read on the
// spot emits neither started nor ended.
bool FileLoader::load(const QString& path, QString* error) {
  cancel();
  std::optional<LocalFile> file = LocalFile::open(path, error);
  if (!file) return false;
  if (file->size() <= kInlineBytes) {
    std::optional<QByteArray> bytes = file->read(error);
    if (!bytes) return false;
    emit loaded(path, LoadedText::prepare(std::move(*bytes)));
    return true;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  cancel_ = cancel;
  emit started(path, file->size());
  QPointer<FileLoader> self(this);
  // The task's lambda can be copied only if what it holds can be, and LocalFile can only be moved,
  // hence the shared pointer.
  auto held = std::make_shared<LocalFile>(std::move(*file));
  QThreadPool::globalInstance()->start([self, cancel, held, path] {
    QString reason;
    std::optional<LoadedText> text;
    try {
      if (std::optional<QByteArray> bytes = held->read(&reason, cancel.get())) {
        text = LoadedText::prepare(std::move(*bytes));
      }
    } catch (const std::bad_alloc&) {
      reason = tooLargeForMemory(QFileInfo(path).fileName(), held->size());
    }
    auto result = std::make_shared<std::optional<LoadedText>>(std::move(text));
    // Posted to the application object because the loader may be gone by now; self is tested only
    // there, on the thread that deletes it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, cancel, result, reason, path] {
      // Superseded or cancelled: nothing is said, and the text is let go on
      // a pool thread (freeing a gigabyte takes a while).
      if (!self || cancel->load() || self->cancel_ != cancel) {
        // Moved into a new holder because other copies of result may still exist; the pool task
        // then is the last owner.
        auto dropped = std::make_shared<std::optional<LoadedText>>(std::move(*result));
        QThreadPool::globalInstance()->start([dropped = std::move(dropped)]() mutable { dropped.reset(); });
        return;
      }
      self->cancel_.reset();
      if (*result) {
        emit self->loaded(path, **result);
      } else {
        emit self->failed(path, reason);
      }
      // Tested again, since a receiver of loaded or failed may have deleted the loader.
      if (self) emit self->ended();
    });
  });
  return true;
}

}  // namespace orvane
