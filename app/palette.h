// The window's colours by role, one set per theme, read from the theme files
// (":/themes/<light|dark>.theme.json", object "roles"). Every widget takes
// its colours from here; no widget names a colour of its own.
//
//   QColor red = colour(ColourRole::error, ThemeMode::dark);
//   QString css = colourName(ColourRole::code, mode);   // "#8ab4f8"
//   QColor mark = sharedColour(ColourRole::current);    // both themes
#pragma once

#include <QColor>
#include <QString>

#include "app_state.h"

namespace orvane {

enum class ColourRole {
  window, base, alternate, text, muted, button, border, bar, highlight, accentText,
  code,              // the panes' text
  link,
  icon,              // toolbar and pane icons
  hint,              // the query field's hint and the fetch limits
  error,             // every error mark and failure text
  current,           // the current find match
  gutterText, gutterBorder, gutterBackground,
  checkOutline,      // the window colour check boxes draw their outline from
  noticeText,
  warningBackground, warningBorder,
  alertBackground, alertBorder,
  informationBackground, informationBorder,
  currentText,       // the text of the current find match
  brightText,        // text on strong colours
  windowBackground,  // the main window's own background
};
inline constexpr int kColourRoles = int(ColourRole::windowBackground) + 1;

QColor colour(ColourRole role, ThemeMode mode);
QString colourName(ColourRole role, ThemeMode mode);
// For the roles both themes share (hint, error, current, the notices'):
// widgets that do not follow the theme use these.
QColor sharedColour(ColourRole role);
QString sharedColourName(ColourRole role);

}  // namespace orvane
