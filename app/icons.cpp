/*
 * Draws each icon as strokes of one colour on a 20 by 20 grid and packs two renderings, at 1x and
 * 2x, into a QIcon. make sets up the pixmap, pen and painter, and draw adds the shape, so draw
 * deals in grid coordinates alone. The colour is fixed in the pixels: a theme change needs the
 * icons made again.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvane {
namespace {

// y grows downwards and, with no brush set, shapes are outlines that do not hide what lies under
// them. A new kind needs a case here, or make returns a transparent icon.
void draw(QPainter& p, Icons::Kind kind) {
  switch (kind) {
    case Icons::Folder: {
      QPainterPath path;
      path.moveTo(3, 6.5);
      path.lineTo(3, 16.5);
      path.lineTo(17, 16.5);
      path.lineTo(17, 8);
      path.lineTo(9.5, 8);
      path.lineTo(8, 6);
      path.lineTo(3.5, 6);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Icons::Copy:
      p.drawRoundedRect(QRectF(7, 7, 9.5, 10), 1.5, 1.5);
      p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(4, 4), QPointF(12, 4)}));
      break;
    case Icons::Clear:
      p.drawLine(QPointF(5.5, 5.5), QPointF(14.5, 14.5));
      p.drawLine(QPointF(14.5, 5.5), QPointF(5.5, 14.5));
      break;
    case Icons::Close:
      p.drawEllipse(QRectF(3.5, 3.5, 13, 13));
      p.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 12.5));
      p.drawLine(QPointF(12.5, 7.5), QPointF(7.5, 12.5));
      break;
    case Icons::Document:
      p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(12, 3), QPointF(15.5, 6.5), QPointF(15.5, 17),
                               QPointF(5, 17)}));
      p.drawLine(QPointF(7.5, 9.5), QPointF(13, 9.5));
      p.drawLine(QPointF(7.5, 12.5), QPointF(13, 12.5));
      break;
    case Icons::Tree:
      p.drawRect(QRectF(3, 3, 5, 4));
      p.drawRect(QRectF(11, 8.5, 5.5, 3.5));
      p.drawRect(QRectF(11, 14, 5.5, 3.5));
      // The branches end at 15.7 and 10.2, about the middle of the lower boxes: 14 + 3.5 / 2 =
      // 15.75 and 8.5 + 3.5 / 2 = 10.25.
      p.drawPolyline(QPolygonF({QPointF(5.5, 7), QPointF(5.5, 15.7), QPointF(11, 15.7)}));
      p.drawLine(QPointF(5.5, 10.2), QPointF(11, 10.2));
      break;
    case Icons::Help: {
      p.drawEllipse(QRectF(3, 3, 14, 14));
      QFont f = p.font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(3, 3, 14, 14), Qt::AlignCenter, "?");
      break;
    }
    case Icons::Info: {
      p.drawEllipse(QRectF(3, 3, 14, 14));
      QFont f = p.font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(3, 3, 14, 14), Qt::AlignCenter, "i");
      break;
    }
    case Icons::Settings:
      // Three sliders, each with its knob.
      for (double y : {5.0, 10.0, 15.0}) p.drawLine(QPointF(3.5, y), QPointF(16.5, y));
      p.drawEllipse(QPointF(7, 5), 1.8, 1.8);
      p.drawEllipse(QPointF(13, 10), 1.8, 1.8);
      p.drawEllipse(QPointF(9, 15), 1.8, 1.8);
      break;
    case Icons::Search:
      p.drawEllipse(QRectF(4, 4, 9, 9));
      // The handle starts just outside the rim, which lies at 8.5 + 4.5 * 0.707, about 11.7, on
      // both axes.
      p.drawLine(QPointF(11.8, 11.8), QPointF(16, 16));
      break;
    case Icons::Save:
      p.drawLine(QPointF(10, 3.5), QPointF(10, 12.5));
      p.drawPolyline(QPolygonF({QPointF(6.5, 9), QPointF(10, 12.5), QPointF(13.5, 9)}));
      p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(4, 16.5), QPointF(16, 16.5), QPointF(16, 13)}));
      break;
    case Icons::Moon: {
      QPainterPath outer;
      outer.addEllipse(QRectF(3.5, 3.5, 13, 13));
      QPainterPath bite;
      bite.addEllipse(QRectF(7.5, 1.5, 11, 11));
      p.drawPath(outer.subtracted(bite));
      break;
    }
    case Icons::Sun:
      p.drawEllipse(QRectF(6.5, 6.5, 7, 7));
      for (int i = 0; i < 8; ++i) {
        // save and restore keep the turns from adding up, so ray 2 is at 90 degrees, not at 0 + 45
        // + 90. The rays run from radius 5.5 to 7.5, clear of the disc's 3.5.
        p.save();
        p.translate(10, 10);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, 5.5), QPointF(0, 7.5));
        p.restore();
      }
      break;
  }
}

}  // namespace

QIcon Icons::make(Kind kind, const QColor& color) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pixmap(20 * scale, 20 * scale);
    // Set before the painter opens, so the 40 pixel pixmap is still drawn in coordinates from 0 to
    // 20.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p, kind);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace orvane
