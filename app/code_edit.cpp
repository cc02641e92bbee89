/*
 * Shows text in an editor and keeps programmatic changes apart from the user's. The settingText_
 * flag is raised around every change made here, and the document's change handler emits
 * editedByUser only while it is down. Long texts go in through a zero-interval timer, with rest_
 * and restAt_ marking what is still to come; a non-null rest_ means that a fill is under way.
 */
#include "code_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTextBlock>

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
  // Format changes arrive through this signal too, with non-zero counts, which is why highlighting
  // has to run inside quietly().
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!settingText_ && (removed != 0 || added != 0)) emit editedByUser();
  });
}

namespace {

// The position after the `lines`-th line end from `from`, or the text's end.
qsizetype afterLines(const QString& text, qsizetype from, int lines) {
  // With "a\nb\nc", from 0 and two lines, the ends at 1 and 3 give position 4.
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
    // Also needed after a fill that was cut short, which left undo switched off.
    document()->setUndoRedoEnabled(true);
  }
  settingText_ = false;
}

QString CodeEdit::fullText() const {
  return filling() ? toPlainText() + QStringView(rest_).mid(restAt_).toString() : toPlainText();
}

qsizetype CodeEdit::fullSize() const {
  // characterCount includes the document's closing paragraph separator, so an empty box gives 1.
  return document()->characterCount() + (filling() ? rest_.size() - restAt_ : 0);
}

void CodeEdit::fillStep() {
  QElapsedTimer clock;
  clock.start();
  const bool was = settingText_;
  settingText_ = true;
  // A cursor of its own, so the user's cursor and selection are not used for inserting.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  // The time is checked between pieces of 500 lines, so a step can overrun the limit by one piece
  // but always makes progress.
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
  // A null string, not just an empty one, is what makes filling() false.
  rest_ = QString();
  document()->setUndoRedoEnabled(true);
}

qreal CodeEdit::wrapWidth() const {
  // The margin counts on both sides: a viewport of 600 with margin 12 wraps at 576.
  return viewport()->width() - 2 * document()->documentMargin();
}

qreal CodeEdit::blockTop(const QTextBlock& block) const {
  return blockBoundingGeometry(block).translated(contentOffset()).top();
}

std::pair<int, int> CodeEdit::shownRange() const {
  QTextBlock first = firstVisibleBlock();
  QTextCursor last = cursorForPosition(QPoint(viewport()->width(), viewport()->height()));
  QTextBlock end = last.block();
  // Rounded to whole blocks. A block's length includes its separator, so for the last block the
  // end lies one past the last valid cursor position.
  return {first.position(), end.position() + end.length()};
}

void CodeEdit::setMarks(MarkKind kind, QList<QTextEdit::ExtraSelection> marks) {
  (kind == MarkKind::find ? findMarks_ : errorMarks_) = std::move(marks);
  // The editor has a single list of extra selections, so changing one kind must hand over both.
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
      // Only local files are taken; a drop without one falls through to the editor's own handling.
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

}  // namespace orvane
