/*
 * Compiles a find pattern and runs it over a text on a pool thread. TextSearch::start hands the
 * job to run, which picks runPlain or runLarge by the concrete type of the lines. Both walk the
 * text in overlapping pieces and gather matches in a Progress that maybePost copies to the UI
 * thread and then empties, while its total goes on growing. The cancelled_ flag is the state both
 * threads share: the loops poll it, and post checks it again just before a report is delivered.
 */
#include "text_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>

#include "large_text_view.h"

namespace orvane {

std::optional<QRegularExpression> findExpression(const FindOptions& options, QString* error) {
  // An empty pattern leaves `error` untouched, so a caller can tell it from a bad expression only
  // if `error` was clear beforehand.
  if (options.pattern.isEmpty()) return std::nullopt;
  QString body = options.regex ? options.pattern : QRegularExpression::escape(options.pattern);
  // The group keeps an alternation inside both boundaries: a|b becomes \b(?:a|b)\b, where a bare
  // \ba|b\b would also accept words that merely begin with a or end with b.
  if (options.wholeWord) body = "\\b(?:" + body + ")\\b";
  // ^ and $ at every line, also where a text is searched many lines at once.
  QRegularExpression::PatternOptions flags =
      QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption;
  if (!options.caseSensitive) flags |= QRegularExpression::CaseInsensitiveOption;
  QRegularExpression expression(body, flags);
  if (!expression.isValid()) {
    if (error) *error = expression.errorString();
    return std::nullopt;
  }
  return expression;
}

PlainLines::PlainLines(QString text) : text_(std::move(text)) {
  starts_.push_back(0);
  for (qsizetype at = text_.indexOf('\n'); at >= 0; at = text_.indexOf('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

QString PlainLines::line(qint64 i, qint64* offset) const {
  qsizetype start = starts_[size_t(i)];
  // The next start less one leaves out the line feed; the last line has no next start and ends
  // with the text.
  qsizetype end = size_t(i) + 1 < starts_.size() ? starts_[size_t(i) + 1] - 1 : text_.size();
  *offset = start;
  return text_.mid(start, end - start);
}

QString PlainLines::lines(qint64 from, qint64 to, qint64* offset) const {
  const qsizetype start = starts_[size_t(from)];
  const qsizetype end = size_t(to) < starts_.size() ? starts_[size_t(to)] - 1 : text_.size();
  *offset = start;
  return text_.mid(start, end - start);
}

qint64 PlainLines::lineAt(qint64 position) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), qsizetype(position));
  return qint64(after - starts_.begin()) - 1;
}

qint64 LargeLines::lineCount() const { return text_->lineCount(); }

QString LargeLines::line(qint64 i, qint64* offset) const {
  *offset = -1;
  return QString::fromUtf8(text_->line(i));
}

QByteArrayView LargeLines::bytes(qint64 i) const { return text_->line(i); }

namespace {

// UTF-8 bytes of `text` from `from` to `to` (UTF-16 units).
qint64 utf8Bytes(const QString& text, qsizetype from, qsizetype to) {
  qint64 bytes = 0;
  for (qsizetype i = from; i < to; ++i) {
    char16_t c = text[i].unicode();
    // A surrogate pair is one character of 4 bytes, so its second half is skipped; a lone
    // surrogate counts 3.
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < to) bytes += 4, ++i;
    else bytes += 3;
  }
  return bytes;
}

}  // namespace

std::shared_ptr<TextSearch> TextSearch::start(std::shared_ptr<const SearchLines> lines,
                                              QRegularExpression expression, QObject* owner,
                                              Report report) {
  auto search = std::make_shared<TextSearch>();
  search->owner_ = owner;
  search->report_ = std::move(report);
  expression.optimize();
  // The lambda shares ownership of the search and the lines, so both outlive a caller that drops
  // its pointers. Dropping the returned pointer therefore does not stop the search; only cancel()
  // does. owner_ and report_ must be set before this point, as the job may begin at once.
  QThreadPool::globalInstance()->start([search, lines, expression] { run(search, *lines, expression); });
  return search;
}

void TextSearch::run(const std::shared_ptr<TextSearch>& self, const SearchLines& lines,
                     const QRegularExpression& expression) {
  if (auto* plain = dynamic_cast<const PlainLines*>(&lines)) {
    runPlain(self, *plain, expression);
  } else if (auto* large = dynamic_cast<const LargeLines*>(&lines)) {
    runLarge(self, *large, expression);
  } else {
    // An unknown kind of source still gets a final report, with no matches, so the receiver is not
    // left waiting for `done`.
    post(self, Progress{{}, 0, true});
  }
}

// Each line a window at a time. The subject starts a little before its
// window (so ^, \b and look-behinds see what precedes it) and runs
// kReachBytes past it; the next window's search resumes where the last match
// ended, so matches never overlap. Windows end at character starts.
void TextSearch::runLarge(const std::shared_ptr<TextSearch>& self, const LargeLines& lines,
                          const QRegularExpression& expression) {
  constexpr qint64 kBehindBytes = 256;
  Progress progress;
  QElapsedTimer sinceReport;
  sinceReport.start();
  bool reportedFirst = false;
  const qint64 count = lines.lineCount();
  for (qint64 i = 0; i < count && !self->cancelled_; ++i) {
    const QByteArrayView bytes = lines.bytes(i);
    const qint64 size = bytes.size();
    // Moves forward over UTF-8 continuation bytes (10xxxxxx), so that no cut splits a character
    // and decodes wrongly on both sides.
    auto charStart = [&](qint64 at) {
      while (at < size && (uchar(bytes[at]) & 0xC0) == 0x80) ++at;
      return at;
    };
    qint64 resume = 0;  // no match starts before this byte
    // With windows of 10 bytes, a line of 25 ASCII bytes is cut at 10 and 20. A match over bytes 8
    // to 12 starts in the first window and is counted there; the second window then searches from
    // 12, not 10.
    for (qint64 from = 0; from < size && !self->cancelled_;) {
      const qint64 to = charStart(std::min(size, from + lines.windowBytes()));
      const qint64 back = from == 0 ? 0 : charStart(std::max<qint64>(0, from - kBehindBytes));
      const qint64 end = to == size ? size : charStart(std::min(size, to + LargeLines::kReachBytes));
      const QString subject = QString::fromUtf8(bytes.sliced(back, end - back));
      const qsizetype startUnit = QString::fromUtf8(bytes.sliced(back, std::max(from, resume) - back)).size();
      // Matches are found in UTF-16 units, so the byte bounds are converted by decoding what
      // precedes them. A match starting at or after limitUnit is left to the next window; the last
      // window has none after it, and the extra 1 lets every start through.
      const qsizetype limitUnit = to == size ? subject.size() + 1 : QString::fromUtf8(bytes.sliced(back, to - back)).size();
      // Byte columns are counted on from the previous match of the subject.
      qsizetype unitsSeen = 0;
      qint64 bytesSeen = back;
      QRegularExpressionMatchIterator it = expression.globalMatch(subject, startUnit);
      while (it.hasNext() && !self->cancelled_) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart() >= limitUnit) break;
        if (match.capturedLength() == 0) continue;
        // Only the stretch since the previous match start is counted, which avoids rescanning the
        // subject for each match. Searching "é=é" for é gives byte 0, then 0 + 3 = 3 for the match
        // at unit 2.
        bytesSeen += utf8Bytes(subject, unitsSeen, match.capturedStart());
        unitsSeen = match.capturedStart();
        const qint64 length = utf8Bytes(subject, match.capturedStart(), match.capturedEnd());
        resume = bytesSeen + length;
        // Past kKeptMatches only the total grows, which bounds the memory that matches take.
        if (progress.total < kKeptMatches) progress.batch.push_back({i, bytesSeen, length, -1});
        ++progress.total;
      }
      maybePost(self, progress, reportedFirst, sinceReport);
      from = to;
    }
    // An empty line never enters the window loop, so this call keeps reports on time through a run
    // of them.
    maybePost(self, progress, reportedFirst, sinceReport);
  }
  progress.done = true;
  // Carries the matches left since the last report, and is sent even when there were none.
  post(self, progress);
}

// Matches start in the chunk's lines; the subject runs kReachLines further,
// and the next chunk's search resumes where the last match ended, so
// matches never overlap.
void TextSearch::runPlain(const std::shared_ptr<TextSearch>& self, const PlainLines& lines,
                          const QRegularExpression& expression) {
  Progress progress;
  QElapsedTimer sinceReport;
  sinceReport.start();
  bool reportedFirst = false;
  const qint64 count = lines.lineCount();
  qint64 resume = 0;  // no match starts before this position
  for (qint64 from = 0; from < count && !self->cancelled_; from += kChunkLines) {
    const qint64 to = std::min(count, from + kChunkLines);
    qint64 base = 0;
    const QString subject = lines.lines(from, std::min(count, to + kReachLines), &base);
    const qint64 limit = (to < count ? lines.lineStart(to) : lines.size() + 1) - base;
    // `resume` lies before `base` when the last match ended in an earlier chunk; the search then
    // begins at the chunk's start.
    QRegularExpressionMatchIterator it = expression.globalMatch(subject, std::max<qint64>(0, resume - base));
    while (it.hasNext() && !self->cancelled_) {
      QRegularExpressionMatch match = it.next();
      if (match.capturedStart() >= limit) break;
      if (match.capturedLength() == 0) continue;
      const qint64 start = base + match.capturedStart();
      resume = base + match.capturedEnd();
      if (progress.total < kKeptMatches) {
        // A match over several lines is filed under the line it starts in, so column + length may
        // pass that line's end.
        const qint64 line = lines.lineAt(start);
        const qint64 offset = lines.lineStart(line);
        progress.batch.push_back({line, start - offset, match.capturedLength(), offset});
      }
      ++progress.total;
    }
    maybePost(self, progress, reportedFirst, sinceReport);
  }
  progress.done = true;
  post(self, progress);
}

void TextSearch::maybePost(const std::shared_ptr<TextSearch>& self, Progress& progress, bool& reportedFirst,
                           QElapsedTimer& sinceReport) {
  const bool first = !reportedFirst && progress.total > 0;
  if (first || sinceReport.elapsed() > 100) {
    reportedFirst = true;
    sinceReport.restart();
    post(self, progress);
    // post has already taken its copy. Only the batch is emptied, as `total` counts from the
    // beginning of the search.
    progress.batch.clear();
  }
}

// Runs the report on the UI thread, unless the search was cancelled or its
// owner is gone by then.
void TextSearch::post(const std::shared_ptr<TextSearch>& self, const Progress& progress) {
  if (self->cancelled_) return;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [self, progress] {
    // The captured progress is const inside the lambda, while Report takes a reference it may
    // change or move from.
    Progress received = progress;
    if (self->owner_ && !self->cancelled_) self->report_(received);
  });
}

bool containsMatch(const QRegularExpression& expression, const QString& text) {
  QRegularExpressionMatchIterator it = expression.globalMatch(text);
  // Empty matches are passed over: x* on "abx" matches nothing at a and b, then finds the x and
  // gives true.
  while (it.hasNext()) {
    if (it.next().capturedLength() > 0) return true;
  }
  return false;
}

}  // namespace orvane
