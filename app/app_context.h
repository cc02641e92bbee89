// What every screen and pane reads from its surroundings: the shared
// preferences store, the two state notifiers and the background worker.
#pragma once

namespace orvane {

class ViewState;
class AppTheme;
class EvaluationWorker;
class Preferences;

struct AppContext {
  Preferences* prefs = nullptr;
  ViewState* viewState = nullptr;
  AppTheme* theme = nullptr;
  EvaluationWorker* worker = nullptr;
};

}  // namespace orvane
