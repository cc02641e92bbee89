/*
 * Turns a role and a theme into a QColor by indexing a table filled from that theme's JSON
 * resource. The first call to colour reads both themes, whichever one is asked for; later calls
 * only look up.
 */
#include "palette.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

namespace orvane {
namespace {

// A name's position is the number of its ColourRole, so a role added or moved in the enum needs
// the same change here.
constexpr std::array<const char*, kColourRoles> kRoleNames = {
    "window", "base", "alternate", "text", "muted", "button", "border", "bar", "highlight", "accentText",
    "code", "link", "icon", "hint", "error", "current", "gutterText", "gutterBorder", "gutterBackground",
    "checkOutline", "noticeText", "warningBackground", "warningBorder", "alertBackground", "alertBorder",
    "informationBackground", "informationBorder", "currentText", "brightText", "windowBackground"};

using Colours = std::array<QColor, kRoleNames.size()>;

Colours read(const QString& theme) {
  QFile file(":/themes/" + theme + ".theme.json");
  Colours colours;
  // A file that cannot be opened leaves each QColor invalid, and name() of an invalid colour is
  // "#000000".
  if (!file.open(QIODevice::ReadOnly)) return colours;
  const QJsonObject roles = QJsonDocument::fromJson(file.readAll()).object().value("roles").toObject();
  for (size_t i = 0; i < kRoleNames.size(); ++i) colours[i] = QColor(roles.value(kRoleNames[i]).toString());
  return colours;
}

}  // namespace

QColor colour(ColourRole role, ThemeMode mode) {
  static const Colours light = read("light");
  static const Colours dark = read("dark");
  return (mode == ThemeMode::dark ? dark : light)[size_t(role)];
}

QString colourName(ColourRole role, ThemeMode mode) { return colour(role, mode).name(); }

QColor sharedColour(ColourRole role) { return colour(role, ThemeMode::light); }

QString sharedColourName(ColourRole role) { return sharedColour(role).name(); }

}  // namespace orvane
