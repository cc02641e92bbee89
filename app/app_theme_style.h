// The light and dark looks of the whole application (Fusion style with a
// palette and a small style sheet), applied when AppTheme.mode changes.
//
//   applyApplicationTheme(ThemeMode::dark);
#pragma once

#include "app_state.h"

namespace orvane {

void applyApplicationTheme(ThemeMode mode);

}  // namespace orvane
