#include "main_window.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QStyle>

#include "app_state.h"
#include "app_theme_style.h"
#include "evaluation_worker.h"
#include "notices.h"
#include "preferences.h"
#include "utils.h"
#include "main_screen.h"

#include <QSplitter>

namespace orvane {

MainWindow::MainWindow(AppContext ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  setObjectName("MyApp");
  setWindowTitle("Orvane");
  buildMaterial();
}

MainWindow::~MainWindow() { Utils::setNoticeOverlay(nullptr); }

void MainWindow::buildMaterial() {
  // English whatever the system's locale; the window's children inherit it.
  setLocale(QLocale(QLocale::English));
  applyApplicationTheme(ctx_.theme->mode());
  connect(ctx_.theme, &AppTheme::modeChanged, this, [](ThemeMode mode) { applyApplicationTheme(mode); });
  home_ = new MainScreen(ctx_, this);
  setCentralWidget(home_);
  notices_ = new NoticeOverlay(home_);
  Utils::setNoticeOverlay(notices_);
}

void MainWindow::showWhenReady() {
  if (isFullScreen() || isMaximized() || isMinimized()) setWindowState(Qt::WindowNoState);
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  home_->splitter()->setSizes({kWidth * 9 / 20, kWidth * 11 / 20});
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry())
             .topLeft());
  }
  setWindowFlag(Qt::WindowTitleHint, true);
  show();
  raise();
  activateWindow();
}

AppProvider::AppProvider(Preferences* prefs) {
  theme_ = std::make_unique<AppTheme>(prefs);
  viewState_ = std::make_unique<ViewState>();
  worker_ = std::make_unique<EvaluationWorker>();
  ctx_ = AppContext{prefs, viewState_.get(), theme_.get(), worker_.get()};
  app_ = std::make_unique<MainWindow>(ctx_);
  // A rule of the window's own: the application's style sheet, set again at
  // every theme change, would replace a plain palette.
  theme_->setBackgroundSetter([window = app_.get()](const QColor& color) {
    window->setStyleSheet(QString("QMainWindow#MyApp { background: %1; }").arg(color.name()));
  });
}

// The window goes first: its panes still hold the notifiers and the worker.
AppProvider::~AppProvider() { app_.reset(); }

std::unique_ptr<AppProvider> buildProvider(Preferences* prefs) {
  return std::make_unique<AppProvider>(prefs);
}

}  // namespace orvane
