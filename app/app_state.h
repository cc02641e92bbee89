// The two application-wide state notifiers.
//
// ViewState holds the transient state of a run (selected output format,
// progress of the line measurement, divider drag); AppTheme the persisted
// preferences (theme mode, line numbers) and the query language. Every
// setter notifies, also when the value does not change, so that pressing a
// format button again renders again.
//
//   ViewState viewState;
//   QObject::connect(&viewState, &ViewState::actionChanged, pane, &Pane::render);
//   viewState.setAction(ActionButton::beautify);
//
//   AppTheme theme(prefs);                 // reads "themeMode", then "showLineNum"
//   theme.setMode(ThemeMode::dark);        // caller writes "themeMode" itself
#pragma once

#include <QColor>
#include <QObject>
#include <functional>

#include "convert/app_enums.h"
#include "preferences.h"

namespace orvane {

enum class ThemeMode { light, dark };

class ViewState : public QObject {
  Q_OBJECT
 public:
  explicit ViewState(QObject* parent = nullptr) : QObject(parent) {}

  double processing() const { return processing_; }
  ActionButton action() const { return action_; }
  bool movingDivider() const { return movingDivider_; }

  void setProcessing(double percent);
  void setAction(ActionButton action);
  void setMovingDivider(bool moving);

 signals:
  void processingChanged(double percent);
  void actionChanged(orvane::ActionButton action);
  void movingDividerChanged(bool moving);

 private:
  double processing_ = 0;
  ActionButton action_ = ActionButton::none;
  bool movingDivider_ = false;
};

class AppTheme : public QObject {
  Q_OBJECT
 public:
  using BackgroundSetter = std::function<void(const QColor&)>;

  // Reads the theme mode first, then the line-number setting. On a desktop
  // platform the window background follows the mode at once (through
  // `setBackground`, when given); nothing is notified at creation.
  AppTheme(Preferences* prefs, BackgroundSetter setBackground = {}, QObject* parent = nullptr);

  SearchOption searchOption() const { return SearchOption::JSONata; }
  bool showLineNum() const { return showLineNum_; }
  ThemeMode mode() const { return mode_; }

  // Stores the value, writes "showLineNum" and notifies.
  void setShowLineNum(bool show);
  // Stores the mode, sets the window background (black or white) and
  // notifies; does not write the store.
  void setMode(ThemeMode mode);
  // Installs the window-background hook and applies the current mode with it.
  void setBackgroundSetter(BackgroundSetter setter) {
    setBackground_ = std::move(setter);
    applyBackground();
  }

  static QString modeName(ThemeMode mode) { return mode == ThemeMode::dark ? "dark" : "light"; }

 signals:
  void showLineNumChanged(bool show);
  void modeChanged(orvane::ThemeMode mode);

 private:
  void applyBackground();

  Preferences* prefs_;
  BackgroundSetter setBackground_;
  bool showLineNum_ = true;
  ThemeMode mode_ = ThemeMode::light;
};

}  // namespace orvane
