/*
 * Starts the application for a host and returns its exit code. The host first creates the guarded
 * QApplication, then calls orvaneRun, which needs it for its windows, timers and event loop.
 * Start-up runs in a fixed order: crash report values, preferences store, object tree, then
 * zero-delay timers that show the window and open the requested file once the loop turns. Format
 * and query wait on one-time signal connections, while a screenshot run polls the window and ends
 * the loop itself. The object tree lives until run returns, so the raw pointers taken from it stay
 * valid throughout.
 */
#include "app_entry.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimeZone>
#include <QTimer>

#include "app_state.h"
#include "convert/debug_log.h"
#include "convert/output_format.h"
#include "crash_report.h"
#include "dialogs.h"
#include "file_loader.h"
#include "main_window.h"
#include "preferences.h"
#include "output_pane.h"
#include "utils.h"
#include "main_screen.h"

namespace orvane {
namespace {

// Errors thrown out of any event handler end here instead of in Qt.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  // Qt does not support exceptions passing through its event dispatch, so they are stopped here.
  // The event then counts as not handled and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      CrashReporter::report(e);
    } catch (...) {
      CrashReporter::report("unknown exception in an event handler");
    }
    return false;
  }
};

// Beautify when the name is none of the formats'.
ActionButton formatNamed(const QString& name) {
  const OutputFormat* format = outputFormatNamed(name.toStdString());
  return format ? format->action : ActionButton::beautify;
}

// Screenshot runs: wait for the window to settle, grab it, end.
void screenshotWhenIdle(MainWindow* app, const QString& path) {
  auto* timer = new QTimer(app);
  auto* clock = new QElapsedTimer;
  clock->start();
  // -1 stands for "busy at the last look". The value is shared because it must survive from one
  // tick to the next.
  auto idleSince = std::make_shared<qint64>(-1);
  QObject::connect(timer, &QTimer::timeout, app, [app, path, timer, clock, idleSince] {
    OutputPane* out = app->home()->outputPane();
    bool idle = !app->home()->loading() && !out->busy() && !out->measuring();
    if (!idle) *idleSince = -1;
    if (idle && *idleSince < 0) *idleSince = clock->elapsed();
    // Idle time must be unbroken: idle from 300 ms, busy at 800 and idle again at 900 means the
    // grab comes after 1600. After 120 seconds the window is grabbed whatever its state, so the
    // run ends in any case.
    bool settled = idle && clock->elapsed() - *idleSince > 700;
    if (!settled && clock->elapsed() < 120000) return;
    // The timer stops before the clock goes, as another tick would read the deleted clock.
    timer->stop();
    delete clock;
    bool ok = app->grab().save(path, "PNG");
    std::fprintf(ok ? stdout : stderr, ok ? "%s\n" : "could not write %s\n", qPrintable(path));
    QApplication::exit(ok ? 0 : 1);
  });
  timer->start(100);
}

int run(const AppOptions& options) {
  if constexpr (kDebugLogEnabled) {
    setDebugLogSink([](const std::string& line) { qDebug("%s", line.c_str()); });
  }
  // Values of crash reports are taken once, here.
  QDateTime now = QDateTime::currentDateTime();
  int offsetHours = CrashReporter::wholeHours(now.offsetFromUtc());
  std::string zoneName = now.timeZoneAbbreviation().toStdString();
  std::string version = VersionDialog::version().toStdString();
  std::string build = VersionDialog::buildNumber().toStdString();
  CrashReportConfig debug = CrashReporter::debugConfig();
  CrashReportConfig release = CrashReporter::releaseConfig(CrashReporter::customParameters(
      offsetHours, zoneName, version, build, Utils::getPlatformName().toStdString()));

  // The prefix is set before the store is opened, and the store is opened before the object tree
  // that is built on it.
  Preferences::setPrefix(kPreferencesPrefix);
  Preferences* prefs = Preferences::open();
  std::unique_ptr<AppProvider> root = buildProvider(prefs);
  CrashReporter::install(std::move(debug), std::move(release));

  MainWindow* app = root->app();
  // Any other value, the empty one included, leaves the mode that AppTheme read from the store.
  if (options.theme == "dark" || options.theme == "light") {
    root->theme()->setMode(options.theme == "dark" ? ThemeMode::dark : ThemeMode::light);
  }
  QTimer::singleShot(0, app, [app] { app->showWhenReady(); });

  MainScreen* home = app->home();
  if (!options.file.isEmpty()) {
    // What the options ask for is done once the file is in (a large one is
    // read off the UI thread).
    auto afterOpen = [home, options, root = root.get()] {
      if (options.view == "tree") home->outputPane()->actionViewMode();
      if (options.screenshot.isEmpty() && options.format.isEmpty() && options.query.isEmpty()) return;
      ActionButton format = formatNamed(options.format);
      // The handle sits on the heap because the slot needs it to disconnect itself, yet it is only
      // known once connect has returned.
      QMetaObject::Connection* once = new QMetaObject::Connection;
      *once = QObject::connect(root->viewState(), &ViewState::actionChanged, home,
                               [home, options, once](ActionButton a) {
                                 // Actions that are no format leave the connection waiting for the
                                 // next change.
                                 if (!isFormat(a)) return;
                                 QObject::disconnect(*once);
                                 delete once;
                                 if (!options.query.isEmpty()) {
                                   home->outputPane()->queryField()->setText(options.query);
                                   home->outputPane()->queryField()->setCursorPosition(0);
                                   home->outputPane()->runSearchButton();
                                 }
                               });
      // The listener above is connected before this call, so a change announced during it is not
      // missed.
      home->actionFormat(format);
    };
    QTimer::singleShot(0, app, [home, options, afterOpen] {
      // Once: the file's text came in, or its load ended without it.
      auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
      // Both handles are shared, since either signal has to drop both connections and they are
      // filled in only after this lambda is made.
      auto forget = [connections] {
        QObject::disconnect(connections->first);
        QObject::disconnect(connections->second);
      };
      // Disconnecting first keeps a file opened later by the user from applying the options again.
      // It also relies on the loader emitting loaded before ended: the other order would drop this
      // connection unused.
      connections->first = QObject::connect(home->loader(), &FileLoader::loaded, home, [forget, afterOpen] {
        forget();
        afterOpen();
      });
      connections->second = QObject::connect(home->loader(), &FileLoader::ended, home, forget);
      // A refused file starts no load to wait for, so the listeners go at once.
      if (!home->openFile(options.file)) forget();
    });
  }
  if (!options.screenshot.isEmpty()) {
    // The delay lets the file start loading before the idle watch begins; otherwise the still
    // empty window could pass for a settled one.
    QTimer::singleShot(400, app, [app, path = options.screenshot] { screenshotWhenIdle(app, path); });
  }
  int code = QApplication::exec();
  prefs->sync();
  return code;
}

}  // namespace
}  // namespace orvane

// The names are static properties and are set before the object exists. QApplication keeps the
// reference to argc, so argc and argv must outlive it. The caller owns the returned object.
QApplication* orvaneCreateApplication(int& argc, char** argv) {
  QApplication::setApplicationName("Orvane");
  QApplication::setOrganizationName("Orvane");
  QApplication::setApplicationVersion(orvane::VersionDialog::version());
  auto* app = new orvane::GuardedApplication(argc, argv);
  app->setQuitOnLastWindowClosed(true);
  return app;
}

// Nothing may be thrown across this C entry point, so a failed start-up becomes a report and exit
// code 1. The options pointer must not be null.
int orvaneRun(const orvane::AppOptions* options) {
  try {
    return orvane::run(*options);
  } catch (const std::exception& e) {
    orvane::CrashReporter::report(e);
  } catch (...) {
    orvane::CrashReporter::report("unknown exception during start-up");
  }
  return 1;
}
