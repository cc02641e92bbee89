// Searching texts for the find bar, off the UI thread.
//
//   FindOptions options{"price", /*caseSensitive=*/false, /*wholeWord=*/true};
//   QString error;
//   std::optional<QRegularExpression> re = findExpression(options, &error);
//   auto search = TextSearch::start(std::make_shared<PlainLines>(text), *re, owner,
//                                   [](const TextSearch::Progress& p) { ... });
//   search->cancel();   // also when `owner` goes away
//
// The large text is searched line by line (a match never spans a line
// break there), a long line in windows of LargeLines::kWindowBytes with
// kReachBytes more in reach (so no line is ever held whole as UTF-16: a
// compact 1 GB document is one line); a PlainLines text a few hundred lines at a time, with the
// next lines in reach, so a regular expression that matches line breaks
// ("a\s+b", "\n") finds matches over up to kReachLines more lines. Either way
// a cancel is seen between lines or chunks, and a pattern that backtracks
// badly holds up only its line or chunk. ^ and $ match at every line. The user's pattern is compiled by
// QRegularExpression, whose PCRE2 matcher stops every attempt at its match
// limit; the work runs on a pool thread, so the window never waits for it.
// Progress arrives on the UI thread in batches: the first batch as soon as
// the first match is found, then every ~100 ms, then the last one with
// `done` set.
#pragma once

#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

struct LargeText;

struct FindOptions {
  QString pattern;
  bool caseSensitive = false;
  bool wholeWord = false;
  bool regex = false;
  bool operator==(const FindOptions&) const = default;
};

// The expression for `options`, or nothing (and `error` set) when the
// user's regular expression does not compile. An empty pattern gives none.
std::optional<QRegularExpression> findExpression(const FindOptions& options, QString* error);

// One match: the line (from 0), and where it starts in that line and its
// length, in UTF-16 units for a PlainLines text and in UTF-8 bytes for the
// large text. `offset` is the start of the line in the whole text (UTF-16
// units) where the source knows it, else -1.
struct TextMatch {
  qint64 line = 0;
  qint64 column = 0;
  qint64 length = 0;
  qint64 offset = -1;
  qint64 position() const { return offset + column; }
};

// Lines of a text, read from the search thread.
class SearchLines {
 public:
  virtual ~SearchLines() = default;
  virtual qint64 lineCount() const = 0;
  virtual QString line(qint64 i, qint64* offset) const = 0;
  // Whether matches are reported in UTF-8 bytes rather than UTF-16 units.
  virtual bool utf8Columns() const { return false; }
};

// A QString split at line feeds; offsets are positions in the string.
class PlainLines : public SearchLines {
 public:
  explicit PlainLines(QString text);
  qint64 lineCount() const override { return qint64(starts_.size()); }
  QString line(qint64 i, qint64* offset) const override;
  // Lines `from` to `to` (not included) with their line breaks but the
  // last; `offset` is where line `from` starts.
  QString lines(qint64 from, qint64 to, qint64* offset) const;
  qint64 lineStart(qint64 i) const { return starts_[size_t(i)]; }
  qint64 size() const { return text_.size(); }
  // The line that holds `position`.
  qint64 lineAt(qint64 position) const;

 private:
  QString text_;
  std::vector<qsizetype> starts_;
};

// The lines of the large-text view (UTF-8, no offsets). A line longer than
// `windowBytes` is searched a window at a time: a match starts in its window
// and may run on kReachBytes past it.
class LargeLines : public SearchLines {
 public:
  static constexpr qint64 kWindowBytes = qint64(4) << 20;
  static constexpr qint64 kReachBytes = 64 * 1024;

  explicit LargeLines(std::shared_ptr<const LargeText> text, qint64 windowBytes = kWindowBytes)
      : text_(std::move(text)), windowBytes_(std::max<qint64>(windowBytes, 1)) {}
  qint64 lineCount() const override;
  QString line(qint64 i, qint64* offset) const override;
  QByteArrayView bytes(qint64 i) const;
  qint64 windowBytes() const { return windowBytes_; }
  bool utf8Columns() const override { return true; }

 private:
  std::shared_ptr<const LargeText> text_;
  qint64 windowBytes_;
};

class TextSearch {
 public:
  struct Progress {
    std::vector<TextMatch> batch;  // matches found since the last report
    qint64 total = 0;              // matches found so far
    bool done = false;
  };
  using Report = std::function<void(Progress&)>;

  // Matches kept for moving between them; counting goes on past it.
  static constexpr qint64 kKeptMatches = 1'000'000;
  // A PlainLines text is searched this many lines at a time; a match that
  // starts in them may run on over kReachLines more.
  static constexpr qint64 kChunkLines = 256;
  static constexpr qint64 kReachLines = 16;

  static std::shared_ptr<TextSearch> start(std::shared_ptr<const SearchLines> lines,
                                           QRegularExpression expression, QObject* owner,
                                           Report report);
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  static void run(const std::shared_ptr<TextSearch>& self, const SearchLines& lines,
                  const QRegularExpression& expression);
  static void runLarge(const std::shared_ptr<TextSearch>& self, const LargeLines& lines,
                       const QRegularExpression& expression);
  static void runPlain(const std::shared_ptr<TextSearch>& self, const PlainLines& lines,
                       const QRegularExpression& expression);
  // Reports `progress` when it holds the first match or 100 ms passed.
  static void maybePost(const std::shared_ptr<TextSearch>& self, Progress& progress, bool& reportedFirst,
                        QElapsedTimer& sinceReport);
  static void post(const std::shared_ptr<TextSearch>& self, const Progress& progress);

  std::atomic<bool> cancelled_{false};
  QPointer<QObject> owner_;
  Report report_;
};

// Whether `text` holds a match of `expression` (for short texts such as the
// keys and values of the tree).
bool containsMatch(const QRegularExpression& expression, const QString& text);

}  // namespace orvane
