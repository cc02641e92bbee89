/*
 * Turns a theme mode into the look of the whole application. The mode picks a colour for each
 * role, and the same roles feed both the palette and the style sheet, so the two agree. The style
 * comes first and only once, then the general palette, the check box palette and finally the
 * sheet. Each mode change runs all but the style again, because the sheet holds finished colour
 * names and cannot follow the palette.
 */
#include "app_theme_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "palette.h"

namespace orvane {
namespace {

QString styleSheet(ThemeMode mode) {
  // Rules find their widgets by object name or by the formatButton property, so renaming either in
  // the widget code silently drops the rule. A namespace is written with two hyphens here, as Qt
  // style sheets require for "::".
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
QWidget#findBar { background: @bar; border-bottom: 1px solid @border; }
QWidget#findBar QToolButton { padding: 0; }
QWidget#findBar QToolButton:checked { background: @highlight; color: @accentText; border-color: @highlight; }
QWidget#findBar QLabel#findCount { color: @muted; }
QWidget#findBar QLabel#findCount[problem="true"] { color: @error; }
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
  const std::pair<const char*, ColourRole> tokens[] = {
      {"@window", ColourRole::window}, {"@base", ColourRole::base}, {"@alternate", ColourRole::alternate},
      {"@text", ColourRole::text}, {"@muted", ColourRole::muted}, {"@button", ColourRole::button},
      {"@border", ColourRole::border}, {"@bar", ColourRole::bar}, {"@highlight", ColourRole::highlight},
      {"@accentText", ColourRole::accentText}, {"@code", ColourRole::code}, {"@error", ColourRole::error}};
  // Plain text replacement in table order. No token may be the beginning of a later one: a new
  // "@barEdge" listed after "@bar" would already have become the bar colour followed by "Edge".
  for (const auto& [token, role] : tokens) sheet.replace(token, colourName(role, mode));
  return sheet;
}

}  // namespace

void applyApplicationTheme(ThemeMode mode) {
  auto c = [mode](ColourRole role) { return colour(role, mode); };
  // The same style for both modes, set once: setting it repolishes every
  // widget, and a large expanded tree lays its rows out again (0.45 s for
  // a 20 MB document's tree, half of it the style).
  static bool styleSet = false;
  if (!styleSet) {
    // The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    styleSet = true;
  }
  QPalette p;
  // Without a colour group, setColor fills the active, inactive and disabled groups alike, so the
  // palette itself does not grey out disabled widgets.
  p.setColor(QPalette::Window, c(ColourRole::window));
  p.setColor(QPalette::WindowText, c(ColourRole::text));
  p.setColor(QPalette::Base, c(ColourRole::base));
  p.setColor(QPalette::AlternateBase, c(ColourRole::alternate));
  p.setColor(QPalette::Text, c(ColourRole::text));
  p.setColor(QPalette::Button, c(ColourRole::button));
  p.setColor(QPalette::ButtonText, c(ColourRole::text));
  p.setColor(QPalette::Highlight, c(ColourRole::highlight));
  p.setColor(QPalette::HighlightedText, c(ColourRole::accentText));
  p.setColor(QPalette::ToolTipBase, c(ColourRole::base));
  p.setColor(QPalette::ToolTipText, c(ColourRole::text));
  p.setColor(QPalette::PlaceholderText, c(ColourRole::muted));
  p.setColor(QPalette::Mid, c(ColourRole::border));
  p.setColor(QPalette::Dark, c(ColourRole::border));
  p.setColor(QPalette::BrightText, c(ColourRole::brightText));
  p.setColor(QPalette::Link, c(ColourRole::link));
  // Visited links keep the colour of unvisited ones.
  p.setColor(QPalette::LinkVisited, c(ColourRole::link));
  QApplication::setPalette(p);
  // The style outlines a check box in a shade darker than the window, which
  // vanishes on a dark window: check boxes take a light one there.
  QPalette boxes = p;
  boxes.setColor(QPalette::Window, c(ColourRole::checkOutline));
  // Must follow the general setPalette, which discards palettes set for single classes. Being a
  // copy of p, this one differs from it in the window colour alone.
  QApplication::setPalette(boxes, "QCheckBox");
  // Replaces the whole earlier sheet, so nothing of the previous mode is left behind.
  qApp->setStyleSheet(styleSheet(mode));
}

}  // namespace orvane
