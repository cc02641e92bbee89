// The viewer's key-value preferences store: QSettings under a key prefix.
//
//   Preferences::setPrefix("rerizavorudu_");          // before the first open
//   Preferences* prefs = Preferences::open();           // opened once, shared
//   prefs->setBool("showLineNum", false);               // stored as rerizavorudu_showLineNum
//   std::optional<bool> onTop = prefs->getBool("windowOnTop");
//
// Tests open a store on a file of their own with Preferences(path).
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace orvane {

inline constexpr const char* kPreferencesPrefix = "rerizavorudu_";

class Preferences {
 public:
  // A store on an INI file at `path`, using the prefix set at that moment.
  explicit Preferences(const QString& path);

  // The prefix applies to stores opened after this call.
  static void setPrefix(const QString& prefix);
  static QString prefix();
  // The application's shared store (the user's configuration), opened at the
  // first call with the prefix set then.
  static Preferences* open();

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  // None when the key is absent or holds no whole number.
  std::optional<qint64> getInt(const QString& key) const;
  void setString(const QString& key, const QString& value);
  void setBool(const QString& key, bool value);
  void setInt(const QString& key, qint64 value);
  // Writes pending changes to disk.
  void sync();

  QString fileName() const { return settings_->fileName(); }

 private:
  Preferences();
  QString fullKey(const QString& key) const { return prefix_ + key; }

  std::unique_ptr<QSettings> settings_;
  QString prefix_;
};

}  // namespace orvane
