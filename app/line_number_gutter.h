// The 40 px line-number gutter beside the output pane's text.
//
//   LineNumberGutter* gutter = new LineNumberGutter(edit, parent);
//   gutter->setColors(text, border, background);   // from the palette
//   gutter->setHeights(heights);   // one height per logical line; empty: no gutter
//
// The gutter draws number i (from 1) at the top right of a box as tall as
// height i, level with the first visual line of logical line i, and follows
// the text's scrolling (or the large view's, while that is shown).
#pragma once

#include <QColor>
#include <QWidget>

#include "line_measure.h"

class QPainter;

namespace orvane {

class CodeEdit;
class LargeTextView;

class LineNumberGutter : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 40;

  LineNumberGutter(CodeEdit* edit, QWidget* parent = nullptr);
  void setHeights(const LineHeights& heights);
  const LineHeights& heights() const { return heights_; }
  void setColors(const QColor& text, const QColor& border, const QColor& background);
  // Follows `large` instead of the text box while it is shown.
  void setLargeView(LargeTextView* large);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void paintNumber(QPainter& p, int number, qreal top, qreal height);

  CodeEdit* edit_;
  LargeTextView* large_ = nullptr;
  LineHeights heights_;
  // From the palette, through setColors.
  QColor text_;
  QColor border_;
  QColor background_;
};

}  // namespace orvane
