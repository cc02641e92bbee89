// What every screen and pane reads from its surroundings: the shared
// preferences store, the two state notifiers and the background worker.
#pragma once

namespace orvane {

class AppAbsorb;
class AppTheme;
class EvaluationWorker;
class Preferences;

struct AppContext {
  Preferences* prefs = nullptr;
  AppAbsorb* absorb = nullptr;
  AppTheme* theme = nullptr;
  EvaluationWorker* worker = nullptr;
};

}  // namespace orvane
