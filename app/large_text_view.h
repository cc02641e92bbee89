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

namespace orvane {

struct LargeText {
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

 signals:
  void scrolled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateScrollBars();
  QString visibleSlice(QByteArrayView line, qsizetype firstColumn, qsizetype columns,
                       qsizetype* startColumn) const;

  std::shared_ptr<const LargeText> text_;
  qreal charWidth_ = 8;
};

}  // namespace orvane
