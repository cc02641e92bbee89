#include "app_theme_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace orvane {
namespace {

struct Colors {
  const char* window;
  const char* base;
  const char* alternate;
  const char* text;
  const char* muted;
  const char* button;
  const char* border;
  const char* bar;
  const char* highlight;
  const char* accentText;
};

constexpr Colors kLight{"#F3F4F6", "#FFFFFF", "#F7F8FA", "#1E2430", "#6B7280",
                        "#FFFFFF", "#D9DDE3", "#FAFAFB", "#2F6FDE", "#FFFFFF"};
constexpr Colors kDark{"#1E2126", "#1B1E23", "#22262C", "#E3E6EA", "#9AA1AD",
                       "#2A2E35", "#353A42", "#24272D", "#4C8DF0", "#FFFFFF"};

QString styleSheet(const Colors& c) {
  return QString(R"(
QWidget#toolbar { background: %8; border-bottom: 1px solid %7; }
QLabel#appTitle { color: %5; font-weight: 600; letter-spacing: 1px; }
QFrame#toolbarSeparator { color: %7; }
QToolButton { color: %4; border: 1px solid transparent; border-radius: 6px; padding: 3px 8px; }
QToolButton:hover { background: %3; border-color: %7; }
QToolButton:pressed { background: %7; }
QToolButton[formatButton="true"] { border-color: %7; background: %6; padding: 3px 12px; }
QToolButton[formatButton="true"]:hover { border-color: %9; }
QWidget#inputBar, QWidget#outputBar { background: %8; border-bottom: 1px solid %7; }
QLabel#paneTitle { color: %5; font-weight: 600; padding-left: 4px; }
QWidget#footer { background: %8; border-top: 1px solid %7; }
QLabel#footerStatus { color: %5; }
QLineEdit#search_field { border: 1px solid %7; border-radius: 6px; padding: 2px 6px; background: %2; color: %4; }
QLineEdit#search_field:focus { border-color: %9; }
QPushButton#searchButton { background: %9; color: %10; border: none; border-radius: 6px; padding: 0 18px; font-weight: 600; }
QPushButton#searchButton:hover { background: %9; }
QSplitter::handle { background: %7; }
QPlainTextEdit { selection-background-color: %9; selection-color: %10; }
QTreeView { background: %2; alternate-background-color: %3; border: none; }
QHeaderView::section { background: %8; color: %5; border: none; border-bottom: 1px solid %7; padding: 4px 6px; }
)")
      .arg(c.window, c.base, c.alternate, c.text, c.muted, c.button, c.border, c.bar, c.highlight)
      .arg(c.accentText);
}

}  // namespace

void applyApplicationTheme(ThemeMode mode) {
  const Colors& c = mode == ThemeMode::dark ? kDark : kLight;
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  p.setColor(QPalette::Window, c.window);
  p.setColor(QPalette::WindowText, c.text);
  p.setColor(QPalette::Base, c.base);
  p.setColor(QPalette::AlternateBase, c.alternate);
  p.setColor(QPalette::Text, c.text);
  p.setColor(QPalette::Button, c.button);
  p.setColor(QPalette::ButtonText, c.text);
  p.setColor(QPalette::Highlight, c.highlight);
  p.setColor(QPalette::HighlightedText, c.accentText);
  p.setColor(QPalette::ToolTipBase, c.base);
  p.setColor(QPalette::ToolTipText, c.text);
  p.setColor(QPalette::PlaceholderText, c.muted);
  p.setColor(QPalette::Mid, c.border);
  p.setColor(QPalette::Dark, c.border);
  p.setColor(QPalette::BrightText, mode == ThemeMode::dark ? Qt::white : Qt::black);
  QApplication::setPalette(p);
  qApp->setStyleSheet(styleSheet(c));
}

}  // namespace orvane
