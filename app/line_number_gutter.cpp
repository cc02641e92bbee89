#include "line_number_gutter.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include "code_edit.h"
#include "large_text_view.h"

namespace orvane {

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
