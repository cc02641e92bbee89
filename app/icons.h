// Small line icons drawn with QPainter, so they follow the theme's colour
// without image files.
//
//   button->setIcon(Icons::make(Icons::Folder, palette().color(QPalette::ButtonText)));
#pragma once

#include <QColor>
#include <QIcon>

namespace orvane {

class Icons {
 public:
  enum Kind { Folder, Copy, Clear, Document, Tree, Help, Search, Close, Save, Moon, Sun, Info, Settings };
  static QIcon make(Kind kind, const QColor& color);
};

}  // namespace orvane
