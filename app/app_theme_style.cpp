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
  const char* code;  // the panes' text
  const char* link;
};

constexpr Colors kLight{"#F3F4F6", "#FFFFFF", "#F7F8FA", "#1E2430", "#6B7280",
                        "#FFFFFF", "#D9DDE3", "#FAFAFB", "#2F6FDE", "#FFFFFF", "#1F4E99", "#1F5FBF"};
constexpr Colors kDark{"#1E2126", "#1B1E23", "#22262C", "#E3E6EA", "#9AA1AD",
                       "#2A2E35", "#353A42", "#24272D", "#4C8DF0", "#FFFFFF", "#8AB4F8", "#8AB4F8"};

QString styleSheet(const Colors& c) {
  QString sheet = R"(
QWidget#toolbar { background: @bar; border-bottom: 1px solid @border; }
QLabel#appTitle { color: @muted; font-weight: 600; letter-spacing: 1px; }
QFrame#toolbarSeparator { color: @border; }
QToolButton { color: @text; border: 1px solid transparent; border-radius: 6px; padding: 3px 8px; }
QToolButton:hover { background: @alternate; border-color: @border; }
QToolButton:pressed { background: @border; }
QToolButton[formatButton="true"] { border-color: @border; background: @button; padding: 3px 12px; }
QToolButton[formatButton="true"]:hover { border-color: @highlight; }
QToolButton[formatButton="true"]:checked { background: @highlight; color: @accentText; border-color: @highlight; }
QWidget#inputBar, QWidget#outputBar { background: @bar; border-bottom: 1px solid @border; }
QLabel#paneTitle { color: @muted; font-weight: 600; padding-left: 4px; }
QWidget#footer { background: @bar; border-top: 1px solid @border; }
QLabel#footerStatus { color: @muted; }
QLineEdit#search_field { border: 1px solid @border; border-radius: 6px; padding: 2px 6px; background: @base; color: @text; }
QLineEdit#search_field:focus { border-color: @highlight; }
QPushButton#searchButton { background: @highlight; color: @accentText; border: none; border-radius: 6px; padding: 0 18px; font-weight: 600; }
QSplitter::handle { background: @border; }
QPlainTextEdit { selection-background-color: @highlight; selection-color: @accentText; }
QPlainTextEdit, orvane--LargeTextView { color: @code; }
QTreeView { background: @base; alternate-background-color: @alternate; border: none; }
QTreeView::item { padding: 3px 0; }
QLabel#largeNote { background: @alternate; color: @muted; border-bottom: 1px solid @border; }
QHeaderView::section { background: @bar; color: @muted; border: none; border-bottom: 1px solid @border; padding: 4px 6px; }
)";
  const std::pair<const char*, const char*> tokens[] = {
      {"@window", c.window}, {"@base", c.base}, {"@alternate", c.alternate},
      {"@text", c.text}, {"@muted", c.muted}, {"@button", c.button},
      {"@border", c.border}, {"@bar", c.bar}, {"@highlight", c.highlight},
      {"@accentText", c.accentText}, {"@code", c.code}};
  for (const auto& [token, color] : tokens) sheet.replace(token, color);
  return sheet;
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
  p.setColor(QPalette::Link, c.link);
  p.setColor(QPalette::LinkVisited, c.link);
  QApplication::setPalette(p);
  // The style outlines a check box in a shade darker than the window, which
  // vanishes on a dark window: check boxes take a light one there.
  QPalette boxes = p;
  if (mode == ThemeMode::dark) boxes.setColor(QPalette::Window, QColor("#9AA1AD"));
  QApplication::setPalette(boxes, "QCheckBox");
  qApp->setStyleSheet(styleSheet(c));
}

}  // namespace orvane
