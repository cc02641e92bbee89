/*
 * Stores each new value before emitting its signal, so that a slot reading the getter already sees
 * the new state.
 */
#include "app_state.h"

#include "palette.h"
#include "utils.h"

namespace orvane {

void ViewState::setProcessing(double percent) {
  processing_ = percent;
  emit processingChanged(percent);
}

void ViewState::setAction(ActionButton action) {
  action_ = action;
  emit actionChanged(action);
}

void ViewState::setMovingDivider(bool moving) {
  movingDivider_ = moving;
  emit movingDividerChanged(moving);
}

AppTheme::AppTheme(Preferences* prefs, BackgroundSetter setBackground, QObject* parent)
    : QObject(parent), prefs_(prefs), setBackground_(std::move(setBackground)) {
  // Anything but "dark", a missing entry included, gives the light mode.
  mode_ = prefs_->getString("themeMode").value_or("light") == "dark" ? ThemeMode::dark
                                                                     : ThemeMode::light;
  applyBackground();
  showLineNum_ = prefs_->getBool("showLineNum").value_or(true);
}

void AppTheme::applyBackground() {
  // The hook may be empty, as it can be installed after construction; setBackgroundSetter then
  // applies the current mode.
  if (Utils::isDesktop() && setBackground_) {
    setBackground_(colour(ColourRole::windowBackground, mode_));
  }
}

void AppTheme::setShowLineNum(bool show) {
  showLineNum_ = show;
  // Written to the store before the signal goes out, so a listener that reads the preference finds
  // the new value.
  prefs_->setBool("showLineNum", show);
  emit showLineNumChanged(show);
}

void AppTheme::setMode(ThemeMode mode) {
  mode_ = mode;
  applyBackground();
  emit modeChanged(mode);
}

}  // namespace orvane
