/*
 * Shows texts too large for an ordinary editor by reading only the lines on screen. LargeText
 * keeps the raw UTF-8 bytes plus a sparse table of line starts, built once in make(), and line()
 * finds a line from the nearest mark. LargeTextView paints each visible line by cutting out the
 * slice between the left and right edges, with match and error marks behind it. The scroll bars
 * hold the position: the vertical one counts lines, the horizontal one pixels. updateScrollBars()
 * also measures charWidth_, which painting and showPosition() rely on, so it has to run before
 * either.
 */
#include "large_text_view.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>
#include <cstring>
#include <utility>

#include "palette.h"

namespace orvane {
namespace {

// The longest line of `text`, in bytes (characters for a QString).
template <class Text, class Char>
qsizetype longestLineOf(const Text& text, Char newline) {
  // The loop runs once more when start equals the size, so an empty text and the empty line after
  // a final newline are measured as length 0 instead of reading past the end.
  qsizetype longest = 0;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(newline, start);
    if (end < 0) end = text.size();
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

}  // namespace

// The size test comes first because it costs nothing; the scan for a long line then runs only on
// texts of at most kLargeTextBytes.
bool LargeText::needed(const QByteArray& utf8) {
  return utf8.size() > kLargeTextBytes || longestLineOf(utf8, '\n') > kLongLineBytes;
}

// A character takes one to three UTF-8 bytes (four for a surrogate pair).
bool LargeText::mayBeNeeded(const QString& text) {
  // Dividing by three errs towards true: with a limit of 300 bytes, 101 ASCII characters already
  // pass, though they take 101 bytes. A false answer therefore means needed() would be false for
  // the UTF-8 form too, and the conversion can be spared.
  return text.size() > kLargeTextBytes / 3 || longestLineOf(text, QChar('\n')) > kLongLineBytes / 3;
}

// Takes over the bytes and indexes them in one pass. Newlines separate lines, so an empty text has
// one line and "a\n" has two, the second empty.
std::shared_ptr<const LargeText> LargeText::make(QByteArray bytes) {
  auto text = std::make_shared<LargeText>();
  text->bytes = std::move(bytes);
  const char* data = text->bytes.constData();
  const qsizetype size = text->bytes.size();
  qsizetype start = 0;
  qsizetype line = 0;
  Mark last{0, 0};
  text->marks_.push_back(last);
  for (;;) {
    // Tested only at the start of a line, so a mark never points into the middle of one. The line
    // limit bounds how many breaks line() must walk over; the byte limit bounds how far it reads,
    // apart from a single long line, which gets a mark right after it.
    if (line - last.line >= kMarkLines || start - last.offset >= kMarkBytes) {
      last = {line, start};
      text->marks_.push_back(last);
    }
    const void* nl = start < size ? std::memchr(data + start, '\n', size_t(size - start)) : nullptr;
    qsizetype end = nl ? static_cast<const char*>(nl) - data : size;
    text->longestLine = std::max(text->longestLine, end - start);
    ++line;
    if (!nl) break;
    start = end + 1;
  }
  text->lineCount_ = line;
  text->marks_.shrink_to_fit();
  return text;
}

// Needs 0 <= i < lineCount(): nextBreak() assumes there is a newline to find and would compute
// with a null pointer otherwise. The result points into `bytes`, so it is valid only while this
// LargeText lives.
QByteArrayView LargeText::line(qsizetype i) const {
  auto after = std::upper_bound(marks_.begin(), marks_.end(), i,
                                [](qsizetype n, const Mark& m) { return n < m.line; });
  const Mark& mark = *std::prev(after);
  const char* data = bytes.constData();
  const qsizetype size = bytes.size();
  auto nextBreak = [&](qsizetype from) {
    return static_cast<const char*>(std::memchr(data + from, '\n', size_t(size - from))) - data;
  };
  qsizetype start = mark.offset;
  for (qsizetype n = mark.line; n < i; ++n) start = nextBreak(start) + 1;
  // A line longer than kMarkBytes is followed by a mark: its end is known
  // without reading it.
  qsizetype end = i + 1 == lineCount_                          ? size
                  : after != marks_.end() && after->line == i + 1 ? after->offset - 1
                                                                  : nextBreak(start);
  // Drops the carriage return of a CRLF ending, so it is neither painted nor counted as a column.
  if (end > start && data[end - 1] == '\r') --end;
  return QByteArrayView(data + start, end - start);
}

LargeTextView::LargeTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
}

void LargeTextView::setDocument(std::shared_ptr<const LargeText> text) {
  // After the exchange a count of 1 means that nobody else holds the old text. Setting the same
  // text again leaves a count of 2, so it is not released.
  std::shared_ptr<const LargeText> old = std::exchange(text_, std::move(text));
  // Giving a gigabyte back to the system takes a while (some 0.1 s per GB):
  // a text this view held alone goes on a pool thread.
  if (old && old.use_count() == 1 && old->bytes.size() > LargeText::kLargeTextBytes) {
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
  }
  // The mark's line and column belong to the old text and mean nothing in the new one.
  errorLine_ = -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  updateScrollBars();
  viewport()->update();
  emit documentChanged();
}

// Keeps only the pointer: the vector must outlive its use here, or be replaced by another call. It
// must be sorted by line and then column, since paintMarks() searches it by halving. `current` is
// an index into it.
void LargeTextView::setHighlights(const std::vector<TextMatch>* matches, qint64 current) {
  matches_ = matches;
  current_ = current;
  viewport()->update();
}

// Scrolls only if the span is out of view, so stepping between nearby matches does not move the
// text. `column` and `length` are in bytes of the line; a line outside the text is ignored.
void LargeTextView::showPosition(qint64 line, qint64 column, qint64 length) {
  if (!text_ || line < 0 || line >= text_->lineCount()) return;
  QScrollBar* v = verticalScrollBar();
  const int visible = std::max(1, v->pageStep());
  if (line < v->value() || line >= v->value() + visible - 1) {
    v->setValue(int(std::clamp<qint64>(line - visible / 2, 0, v->maximum())));
  }
  QByteArrayView bytes = text_->line(line);
  column = std::clamp<qint64>(column, 0, bytes.size());
  // As the painting does: a long line without tabs counts a column a byte.
  const qsizetype at = column > 256 && !bytes.contains('\t') ? column : columnOf(bytes, 0, 0, column);
  const qsizetype end = columnOf(bytes, column, at, std::min<qint64>(column + length, bytes.size()));
  QScrollBar* h = horizontalScrollBar();
  const qreal left = at * charWidth_;
  const qreal right = end * charWidth_ + 2 * kMargin;
  if (left < h->value() || right > h->value() + viewport()->width()) {
    // Leaves a third of the width to the left of the span, so some of the text before it stays
    // readable.
    h->setValue(int(std::clamp<qreal>(left - viewport()->width() / 3.0, 0, h->maximum())));
  }
  viewport()->update();
}

void LargeTextView::setErrorMark(qint64 line, qint64 column) {
  errorLine_ = line;
  errorColumn_ = column;
  viewport()->update();
}

// Turns a byte offset into a screen column, starting from a byte whose column is already known, so
// callers can go on from an earlier result instead of walking the line again. Stops at the end of
// the line.
qsizetype LargeTextView::columnOf(QByteArrayView line, qsizetype fromByte, qsizetype fromColumn,
                                  qsizetype byte) {
  qsizetype column = fromColumn;
  for (qsizetype i = fromByte; i < byte && i < line.size(); ++i) {
    uchar c = uchar(line[i]);
    // Continuation bytes of a UTF-8 character add no column: "é" is two bytes but one column.
    if ((c & 0xC0) == 0x80) continue;
    // A tab runs to the next tab stop: if kTabColumns were 4, a tab at column 5 would end at 8,
    // and one at column 8 at 12.
    column = c == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1;
  }
  return column;
}

// Match backgrounds and the error mark of line `i`, whose slice on screen
// starts at `startByte` / `startColumn`.
void LargeTextView::paintMarks(QPainter& p, qsizetype i, QByteArrayView line, qsizetype startByte,
                               qsizetype startColumn, qsizetype endByte) {
  const qreal top = lineTop(i);
  const qreal h = lineHeight();
  const qreal origin = kMargin - horizontalScrollBar()->value();
  auto spanRect = [&](qint64 from, qint64 length) {
    from = std::max<qint64>(from, startByte);
    const qsizetype left = columnOf(line, startByte, startColumn, from);
    const qsizetype right = columnOf(line, from, left, from + std::max<qint64>(length, 1));
    return QRectF(origin + left * charWidth_, top, std::max<qsizetype>(1, right - left) * charWidth_, h);
  };
  if (matches_ && !matches_->empty()) {
    // Only the matches in the slice on screen: a one-line document can
    // hold millions, and each costs a walk along the line.
    auto first = std::lower_bound(matches_->begin(), matches_->end(), std::pair<qint64, qint64>(i, startByte),
                                  [](const TextMatch& m, const std::pair<qint64, qint64>& at) {
                                    return m.line < at.first || (m.line == at.first && m.column + m.length < at.second);
                                  });
    const QColor all = palette().color(QPalette::Highlight).lighter(150);
    for (auto it = first; it != matches_->end() && it->line == i && it->column <= endByte; ++it) {
      QColor color = all;
      color.setAlpha(110);
      if (it - matches_->begin() == current_) {
        color = sharedColour(ColourRole::current);
        color.setAlpha(200);
      }
      p.fillRect(spanRect(it->column, it->length), color);
    }
  }
  if (errorLine_ == i) {
    // An error reported past the end of the line is marked just after its last character, where
    // spanRect() still gives a rectangle one column wide.
    QRectF r = spanRect(std::min<qint64>(errorColumn_, line.size()), 1);
    const QColor red = sharedColour(ColourRole::error);
    QColor faint = red;
    faint.setAlpha(70);
    p.fillRect(QRectF(r.left(), top, r.width(), h), faint);
    p.fillRect(QRectF(r.left(), top + h - 2, r.width(), 2), red);
  }
}

QString LargeTextView::text() const { return text_ ? QString::fromUtf8(text_->bytes) : QString(); }

qreal LargeTextView::lineHeight() const { return QFontMetricsF(font()).lineSpacing(); }

qsizetype LargeTextView::firstVisibleLine() const { return verticalScrollBar()->value(); }

// Relative to the first visible line, so the coordinates stay small however far down a huge text
// is scrolled.
qreal LargeTextView::lineTop(qsizetype i) const {
  return kMargin + (i - firstVisibleLine()) * lineHeight();
}

void LargeTextView::updateScrollBars() {
  // One width serves for every column, so marks line up with the text only in a fixed-pitch font.
  charWidth_ = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
  qsizetype lines = text_ ? text_->lineCount() : 0;
  int visible = std::max(1, int((viewport()->height() - kMargin) / lineHeight()));
  // The last position shows a full page: 100 lines with 30 visible give a maximum of 70.
  // QScrollBar works in int, hence the cap.
  verticalScrollBar()->setRange(0, int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, lines - visible))));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  // Counts a column for each byte of the longest line, so multi-byte text leaves spare room on the
  // right.
  double width = text_ ? double(text_->longestLine) * charWidth_ + 2 * kMargin : 0;
  int hidden = int(std::clamp(width - viewport()->width(), 0.0, double(INT_MAX)));
  horizontalScrollBar()->setRange(0, hidden);
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(int(charWidth_ * 4));
}

void LargeTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

// Repaints everything instead of shifting pixels, as the vertical bar moves in lines; the cost
// stays bounded because only visible slices are drawn.
void LargeTextView::scrollContentsBy(int, int) {
  viewport()->update();
  emit scrolled();
}

void LargeTextView::keyPressEvent(QKeyEvent* event) {
  QScrollBar* v = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Down: v->triggerAction(QScrollBar::SliderSingleStepAdd); return;
    case Qt::Key_Up: v->triggerAction(QScrollBar::SliderSingleStepSub); return;
    case Qt::Key_PageDown: v->triggerAction(QScrollBar::SliderPageStepAdd); return;
    case Qt::Key_PageUp: v->triggerAction(QScrollBar::SliderPageStepSub); return;
    case Qt::Key_Home: v->setValue(0); return;
    case Qt::Key_End: v->setValue(v->maximum()); return;
    default: QAbstractScrollArea::keyPressEvent(event);
  }
}

// The part of `line` from column `firstColumn` on, about `columns` wide,
// with tabs expanded; `startColumn` is where the slice begins.
QString LargeTextView::visibleSlice(QByteArrayView line, qsizetype firstColumn, qsizetype columns,
                                    qsizetype* startColumn, qsizetype* startByte,
                                    qsizetype* endByte) const {
  QString out;
  qsizetype column = 0;
  qsizetype i = 0;
  // Skip whole characters left of the view; a long line without tabs is
  // entered directly at its byte offset.
  if (firstColumn > 256 && !line.contains('\t')) {
    // The offset may fall inside a character, so it backs up to the lead byte. If column 300 hits
    // a three-byte character starting at 299, both i and column become 299, and the loop below
    // steps over it to byte 302, column 300.
    i = std::min(firstColumn, line.size());
    while (i > 0 && i < line.size() && (uchar(line[i]) & 0xC0) == 0x80) --i;
    column = i;
  }
  while (i < line.size() && column < firstColumn) {
    uchar c = uchar(line[i]);
    column = c == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1;
    ++i;
    while (i < line.size() && (uchar(line[i]) & 0xC0) == 0x80) ++i;
  }
  *startColumn = column;
  if (startByte) *startByte = i;
  // The end is then moved past any continuation bytes, so that fromUtf8() is not handed a
  // character cut in half.
  qsizetype end = i;
  qsizetype width = 0;
  while (end < line.size() && width < columns + 8) {
    ++end;
    ++width;
  }
  while (end < line.size() && (uchar(line[end]) & 0xC0) == 0x80) ++end;
  if (endByte) *endByte = end;
  QString slice = QString::fromUtf8(line.sliced(i, end - i));
  out.reserve(slice.size());
  for (QChar ch : slice) {
    if (ch == '\t') {
      // Tab stops count from the start of the line, not of the slice, which is why `column`
      // carries on from the slice's own start column.
      qsizetype next = (column / kTabColumns + 1) * kTabColumns;
      out += QString(next - column, ' ');
      column = next;
    } else {
      out += ch;
      ++column;
    }
  }
  return out;
}

void LargeTextView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (!text_) return;
  p.setFont(font());
  p.setPen(palette().color(QPalette::Text));
  const QFontMetricsF metrics(font());
  const qsizetype firstColumn = qsizetype(horizontalScrollBar()->value() / charWidth_);
  // The two extra columns cover those partly visible at the left and right edges.
  const qsizetype columns = qsizetype(viewport()->width() / charWidth_) + 2;
  for (qsizetype i = firstVisibleLine(); i < text_->lineCount(); ++i) {
    qreal top = lineTop(i);
    if (top > viewport()->height()) break;
    qsizetype start = 0;
    qsizetype startByte = 0;
    qsizetype endByte = 0;
    QByteArrayView line = text_->line(i);
    QString slice = visibleSlice(line, firstColumn, columns, &start, &startByte, &endByte);
    // Marks go down before the text, so that the characters are drawn over the coloured
    // backgrounds.
    if ((matches_ && !matches_->empty()) || errorLine_ == i) paintMarks(p, i, line, startByte, start, endByte);
    // Uses the slice's real start, which can lie beyond firstColumn when a tab crosses the left
    // edge.
    qreal x = kMargin + start * charWidth_ - horizontalScrollBar()->value();
    p.drawText(QPointF(x, top + metrics.ascent()), slice);
  }
}

}  // namespace orvane
