// Start-up and the root of the view tree.
//
// buildProvider creates the two state notifiers (AppTheme with the store,
// then ViewState) and the worker, and above them MainWindow: the main window
// (1000 x 600, not smaller, centred) with the notification overlay and the
// main screen MainScreen as its home.
//
//   Preferences::setPrefix(kPreferencesPrefix);
//   std::unique_ptr<AppProvider> root = buildProvider(Preferences::open());
//   root->app()->showWhenReady();
#pragma once

#include <QMainWindow>
#include <memory>

#include "app_context.h"

namespace orvane {

class ViewState;
class AppTheme;
class EvaluationWorker;
class NoticeOverlay;
class Preferences;
class MainScreen;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 600;

  MainWindow(AppContext ctx, QWidget* parent = nullptr);
  ~MainWindow() override;

  MainScreen* home() const { return home_; }
  NoticeOverlay* notices() const { return notices_; }
  // Window manager "ready": leave full screen, maximised or minimised
  // states, apply size and centring, then show and focus.
  void showWhenReady();

 private:
  void buildMaterial();
  AppContext ctx_;
  MainScreen* home_ = nullptr;
  NoticeOverlay* notices_ = nullptr;
};

// Owns the notifiers, the worker and the window for the life of the run.
class AppProvider {
 public:
  explicit AppProvider(Preferences* prefs);
  ~AppProvider();
  MainWindow* app() const { return app_.get(); }
  AppTheme* theme() const { return theme_.get(); }
  ViewState* viewState() const { return viewState_.get(); }
  const AppContext& context() const { return ctx_; }

 private:
  std::unique_ptr<AppTheme> theme_;
  std::unique_ptr<ViewState> viewState_;
  std::unique_ptr<EvaluationWorker> worker_;
  AppContext ctx_;
  std::unique_ptr<MainWindow> app_;
};

std::unique_ptr<AppProvider> buildProvider(Preferences* prefs);

}  // namespace orvane
