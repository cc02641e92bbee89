/*
 * Keys are looked up in QSettings with the store's prefix in front, and an absent key reads as
 * nullopt, so callers can tell it from a stored value. The constructors copy the process-wide
 * prefix into the store, which is why setPrefix has to run before the store is opened.
 */
#include "preferences.h"

namespace orvane {
namespace {

QString& currentPrefix() {
  static QString prefix;
  return prefix;
}

}  // namespace

Preferences::Preferences(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)), prefix_(currentPrefix()) {}

Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            "Orvane", "Orvane")),
      prefix_(currentPrefix()) {}

void Preferences::setPrefix(const QString& prefix) { currentPrefix() = prefix; }
QString Preferences::prefix() { return currentPrefix(); }

Preferences* Preferences::open() {
  static Preferences* shared = new Preferences();
  return shared;
}

std::optional<QString> Preferences::getString(const QString& key) const {
  QVariant v = settings_->value(fullKey(key));
  if (!v.isValid()) return std::nullopt;
  return v.toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
  QVariant v = settings_->value(fullKey(key));
  if (!v.isValid()) return std::nullopt;
  // INI files give booleans back as the texts "true"/"false".
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString();
    if (s == "true") return true;
    if (s == "false") return false;
    // Other texts, "1" or "yes" for example, count as no value, not as false.
    return std::nullopt;
  }
  // Reached when the value is not text, such as a bool that setBool stored and that was not reread
  // from the file.
  return v.toBool();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
  QVariant v = settings_->value(fullKey(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  qint64 n = v.toLongLong(&ok);
  // "12" gives 12; "abc" fails to convert and reads as absent, not as 0.
  if (!ok) return std::nullopt;
  return n;
}

void Preferences::setString(const QString& key, const QString& value) {
  settings_->setValue(fullKey(key), value);
}

void Preferences::setBool(const QString& key, bool value) {
  settings_->setValue(fullKey(key), value);
}

void Preferences::setInt(const QString& key, qint64 value) {
  settings_->setValue(fullKey(key), value);
}

void Preferences::sync() { settings_->sync(); }

}  // namespace orvane
