#include "code_edit.h"

#include "large_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

namespace orvane {

CodeEdit::CodeEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  document()->setDocumentMargin(12);
  // A fixed scroll bar keeps the wrap width stable while text comes and goes.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fill_.setSingleShot(true);
  fill_.setInterval(0);
  connect(&fill_, &QTimer::timeout, this, &CodeEdit::fillStep);
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!settingText_ && (removed != 0 || added != 0)) emit editedByUser();
  });
}

namespace {

// The position after the `lines`-th line end from `from`, or the text's end.
qsizetype afterLines(const QString& text, qsizetype from, int lines) {
  for (int i = 0; i < lines; ++i) {
    qsizetype end = text.indexOf(QChar('\n'), from);
    if (end < 0) return text.size();
    from = end + 1;
  }
  return from;
}

}  // namespace

void CodeEdit::setTextQuietly(const QString& text) {
  fill_.stop();
  rest_ = QString();
  // The marks go first: their cursors must not be let go from a handler of
  // the document's clear, which goes on using them.
  if (!findMarks_.isEmpty() || !errorMarks_.isEmpty()) {
    findMarks_.clear();
    errorMarks_.clear();
    setExtraSelections({});
  }
  const qsizetype first = afterLines(text, 0, kFillLines);
  settingText_ = true;
  if (first < text.size()) {
    // Appending the rest must not become steps the user could undo.
    document()->setUndoRedoEnabled(false);
    setPlainText(text.left(first));
    rest_ = text;
    restAt_ = first;
    fill_.start();
  } else {
    setPlainText(text);
    document()->setUndoRedoEnabled(true);
  }
  settingText_ = false;
}

QString CodeEdit::fullText() const {
  return filling() ? toPlainText() + QStringView(rest_).mid(restAt_).toString() : toPlainText();
}

qsizetype CodeEdit::fullSize() const {
  return document()->characterCount() + (filling() ? rest_.size() - restAt_ : 0);
}

void CodeEdit::fillStep() {
  QElapsedTimer clock;
  clock.start();
  const bool was = settingText_;
  settingText_ = true;
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  while (restAt_ < rest_.size() && clock.elapsed() < kFillSliceMs) {
    const qsizetype stop = afterLines(rest_, restAt_, 500);
    end.insertText(rest_.mid(restAt_, stop - restAt_));
    restAt_ = stop;
  }
  settingText_ = was;
  if (restAt_ < rest_.size()) {
    fill_.start();
    return;
  }
  rest_ = QString();
  document()->setUndoRedoEnabled(true);
}

qreal CodeEdit::wrapWidth() const {
  return viewport()->width() - 2 * document()->documentMargin();
}

qreal CodeEdit::blockTop(const QTextBlock& block) const {
  return blockBoundingGeometry(block).translated(contentOffset()).top();
}

std::pair<int, int> CodeEdit::shownRange() const {
  QTextBlock first = firstVisibleBlock();
  QTextCursor last = cursorForPosition(QPoint(viewport()->width(), viewport()->height()));
  QTextBlock end = last.block();
  return {first.position(), end.position() + end.length()};
}

void CodeEdit::setMarks(MarkKind kind, QList<QTextEdit::ExtraSelection> marks) {
  (kind == MarkKind::find ? findMarks_ : errorMarks_) = std::move(marks);
  setExtraSelections(errorMarks_ + findMarks_);
}

const QList<QTextEdit::ExtraSelection>& CodeEdit::marks(MarkKind kind) const {
  return kind == MarkKind::find ? findMarks_ : errorMarks_;
}

void CodeEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void CodeEdit::dropEvent(QDropEvent* event) {
  if (event->mimeData()->hasUrls()) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
      if (url.isLocalFile()) paths << url.toLocalFile();
    }
    if (!paths.isEmpty()) {
      event->acceptProposedAction();
      emit filesDropped(paths);
      return;
    }
  }
  QPlainTextEdit::dropEvent(event);
}

LineNumberGutter::LineNumberGutter(CodeEdit* edit, QWidget* parent)
    : QWidget(parent), edit_(edit) {
  setObjectName("build_lineNumbers");
  setFixedWidth(kWidth);
  // Scroll coupling: the gutter follows every scroll and repaint of the text.
  connect(edit_, &QPlainTextEdit::updateRequest, this, [this] { update(); });
  connect(edit_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

void LineNumberGutter::setHeights(const LineHeights& heights) {
  heights_ = heights;
  setVisible(!heights_.isEmpty());
  update();
}

void LineNumberGutter::setColors(const QColor& text, const QColor& border, const QColor& background) {
  text_ = text;
  border_ = border;
  background_ = background;
  update();
}

void LineNumberGutter::setLargeView(LargeTextView* large) {
  large_ = large;
  connect(large_, &LargeTextView::scrolled, this, [this] { update(); });
}

// The gutter takes wheel scrolling too; it hands it to the text, which the
// gutter follows, so numbers and lines never part.
void LineNumberGutter::wheelEvent(QWheelEvent* event) {
  QAbstractScrollArea* text = large_ && large_->isVisible() ? static_cast<QAbstractScrollArea*>(large_)
                                                            : static_cast<QAbstractScrollArea*>(edit_);
  QWidget* target = text->viewport();
  const QPointF at = target->mapFromGlobal(mapToGlobal(event->position()));
  QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                        event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                        event->source());
  QApplication::sendEvent(target, &forwarded);
  event->setAccepted(forwarded.isAccepted());
}

void LineNumberGutter::paintNumber(QPainter& p, int number, qreal top, qreal height) {
  // Right edge of the numbers, and the room left of it (2 px kept free at
  // the window's edge).
  const qreal right = kWidth - 7;
  const qreal room = right - 2;
  QString label = QString::number(number + 1);
  QFontMetricsF metrics(p.font());
  qreal scale = std::min<qreal>(1.0, room / std::max<qreal>(1, metrics.horizontalAdvance(label)));
  if (scale < 1.0) {
    p.save();
    p.translate(right, top);
    p.scale(scale, scale);
    p.drawText(QRectF(-room / scale, 0, room / scale, height / scale), Qt::AlignTop | Qt::AlignRight, label);
    p.restore();
  } else {
    p.drawText(QRectF(right - room, top, room, height), Qt::AlignTop | Qt::AlignRight, label);
  }
}

void LineNumberGutter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  p.setPen(border_);
  p.drawLine(width() - 1, 0, width() - 1, height());
  if (heights_.isEmpty()) return;
  p.setFont(edit_->font());
  p.setPen(text_);
  if (large_ && large_->isVisible()) {
    const qreal offset = large_->viewport()->mapTo(parentWidget(), QPoint(0, 0)).y() - y();
    for (qsizetype i = large_->firstVisibleLine(); i < heights_.size(); ++i) {
      qreal top = large_->lineTop(i) + offset;
      if (top > height()) break;
      paintNumber(p, int(i), top, heights_[i]);
    }
    return;
  }
  // The gutter sits beside the edit; the edit's viewport starts at its top.
  const qreal offset = edit_->viewport()->mapTo(parentWidget(), QPoint(0, 0)).y() - y();
  for (QTextBlock block = edit_->firstShownBlock(); block.isValid(); block = block.next()) {
    int number = block.blockNumber();
    if (number >= heights_.size()) break;
    qreal top = edit_->blockTop(block) + offset;
    if (top > height()) break;
    paintNumber(p, number, top, heights_[number]);
  }
}

}  // namespace orvane
