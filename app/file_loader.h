// Local files for the viewer, read off the UI thread: a large file takes a
// while to read and to index for the large-text view, and the window keeps
// answering meanwhile. One load at a time; a new load (or cancel) stops the
// one under way, whose text is dropped.
//
//   FileLoader loader;
//   connect(&loader, &FileLoader::loaded, pane, [](const QString& path, const LoadedText& text) {...});
//   connect(&loader, &FileLoader::failed, pane, [](const QString& path, const QString& reason) {...});
//   QString error;
//   if (!loader.load(path, &error)) alert(error);   // refused at once
//
// A local file has no size limit of its own (URL fetches have theirs): it
// opens when it fits in memory. One larger than the machine's memory is
// refused at once, and an allocation that fails while it is read or indexed
// ends the load with the same message; neither ends the application. What
// is not a regular file (a FIFO, a device, a directory) is refused without
// reading. Files up to kInlineBytes are read on the spot (loaded is emitted
// before load returns).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace orvane {

struct LargeText;

// A text ready for a pane: the editor's bytes, or the large view's document
// when the text needs that view (then `bytes` is empty).
struct LoadedText {
  QByteArray bytes;
  std::shared_ptr<const LargeText> large;

  // Builds the large view's document when the text needs one; any thread.
  static LoadedText prepare(QByteArray bytes);
  qsizetype size() const;
};

// An open regular file, checked before anything is read.
class LocalFile {
 public:
  static constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

  // Nothing, with the reason in `error`, when the file cannot be opened, is
  // not a regular file, or is larger than `maxBytes` or than this machine's
  // memory.
  static std::optional<LocalFile> open(const QString& path, QString* error, qint64 maxBytes = kNoLimit);
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&&) = delete;
  ~LocalFile();

  qint64 size() const { return size_; }
  // The whole file (a file still growing is read to one byte past
  // `maxBytes` at most), or nothing with the reason; also nothing when
  // `cancel` is set meanwhile (no reason then).
  std::optional<QByteArray> read(QString* error, const std::atomic<bool>* cancel = nullptr);

 private:
  LocalFile(QString path, int fd, qint64 size, qint64 maxBytes);
  QString path_;
  int fd_;
  qint64 size_;
  qint64 maxBytes_;
};

// "NAME is larger than SIZE" and the like use this size text.
QString byteSizeText(qint64 bytes);

class FileLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kInlineBytes = 1 << 20;

  explicit FileLoader(QObject* parent = nullptr);
  ~FileLoader() override;

  // Starts loading `path`, superseding a load under way. False, with the
  // reason in `error`, when the file is refused at once.
  bool load(const QString& path, QString* error);
  // Stops the load under way; nothing is signalled for it.
  void cancel();
  bool loading() const { return cancel_ != nullptr; }

 signals:
  void started(const QString& path, qint64 size);
  void loaded(const QString& path, const orvane::LoadedText& text);
  void failed(const QString& path, const QString& reason);
  // A load ended (loaded, failed or cancelled).
  void ended();

 private:
  std::shared_ptr<std::atomic<bool>> cancel_;  // of the load under way
};

}  // namespace orvane
