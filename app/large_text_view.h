// A read-only view for texts too large for a QTextDocument (which takes
// about 0.3 s and 35 bytes per character to lay out). The text stays in
// UTF-8 with a sparse index of line starts, built off the UI thread; only the
// lines on screen are converted and painted. Lines are not wrapped; the
// view scrolls sideways, and tabs advance to the next multiple of 4 columns.
//
//   auto doc = LargeText::make(std::move(utf8Bytes));   // any thread
//   view->setDocument(doc);                              // UI thread, instant
//   view->firstVisibleLine(); view->lineTop(n);          // for the gutter
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "text_search.h"

namespace orvane {

struct LargeText {
  // Texts larger than this (UTF-8 bytes) are shown by the large view.
  static constexpr qsizetype kLargeTextBytes = 2 * 1024 * 1024;
  // So are texts with a line longer than this: an editor lays a line out
  // whole at every key typed in it (0.3 s for a 1 MB line).
  static constexpr qsizetype kLongLineBytes = 64 * 1024;
  // Whether `utf8` goes to the large view; mayBeNeeded tells from the
  // characters whether the UTF-8 form is worth making to ask.
  static bool needed(const QByteArray& utf8);
  static bool mayBeNeeded(const QString& text);

  QByteArray bytes;
  qsizetype longestLine = 0;  // in bytes

  static std::shared_ptr<const LargeText> make(QByteArray bytes);
  qsizetype lineCount() const { return lineCount_; }
  // Line `i` without its line end.
  QByteArrayView line(qsizetype i) const;

  // Not every line start is kept (a pretty-printed document has one line per
  // value): a mark at the start of every kMarkLines-th line, or of the first
  // line after kMarkBytes more bytes, so finding a line scans less than
  // kMarkBytes from its mark.
  static constexpr qsizetype kMarkLines = 64;
  static constexpr qsizetype kMarkBytes = 4096;

 private:
  struct Mark {
    qsizetype line;
    qsizetype offset;
  };
  std::vector<Mark> marks_;
  qsizetype lineCount_ = 0;
};

class LargeTextView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kTabColumns = 4;
  static constexpr int kMargin = 12;

  explicit LargeTextView(QWidget* parent = nullptr);

  void setDocument(std::shared_ptr<const LargeText> text);
  const std::shared_ptr<const LargeText>& document() const { return text_; }
  QString text() const;

  qreal lineHeight() const;
  qsizetype firstVisibleLine() const;
  // Top of line `i` in viewport coordinates.
  qreal lineTop(qsizetype i) const;

  // Matches to highlight (sorted, columns in bytes), the current one
  // stronger; the list stays the caller's. Null: none.
  void setHighlights(const std::vector<TextMatch>* matches, qint64 current);
  // Scrolls so that the bytes from `column` of `line` are on screen.
  void showPosition(qint64 line, qint64 column, qint64 length);
  // A mark under the character at byte `column` of `line` (the JSON
  // reader's stop); line -1: no mark. A new document clears it.
  void setErrorMark(qint64 line, qint64 column);
  qint64 errorMarkLine() const { return errorLine_; }

 signals:
  void scrolled();
  void documentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateScrollBars();
  QString visibleSlice(QByteArrayView line, qsizetype firstColumn, qsizetype columns,
                       qsizetype* startColumn, qsizetype* startByte = nullptr,
                       qsizetype* endByte = nullptr) const;
  // The screen column of byte `byte` of `line`, counted on from a known
  // byte and column (tabs advance to the next multiple of kTabColumns).
  static qsizetype columnOf(QByteArrayView line, qsizetype fromByte, qsizetype fromColumn, qsizetype byte);
  void paintMarks(QPainter& p, qsizetype i, QByteArrayView line, qsizetype startByte, qsizetype startColumn,
                  qsizetype endByte);

  std::shared_ptr<const LargeText> text_;
  qreal charWidth_ = 8;
  const std::vector<TextMatch>* matches_ = nullptr;
  qint64 current_ = -1;
  qint64 errorLine_ = -1;
  qint64 errorColumn_ = 0;
};

}  // namespace orvane
