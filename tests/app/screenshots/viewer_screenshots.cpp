// Writes the README's pictures of the find bar, a located JSON error and a
// query error, in the light and the dark theme, into a directory:
//
//   QT_QPA_PLATFORM=offscreen viewer_screenshots docs/
//
// Each picture is the real window, driven as a user would drive it, on a
// preferences file of its own.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>

#include "app_state.h"
#include "code_edit.h"
#include "find_bar.h"
#include "main_window.h"
#include "notices.h"
#include "preferences.h"
#include "input_pane.h"
#include "output_pane.h"
#include "main_screen.h"

namespace orvane {
namespace {

// Valid JSON for the find and query pictures. "Flat White" is a title in two orders, O-501 and
// O-503, and main types it into the find bar in lower case, so a changed title here needs a
// changed search text there.
const char* kSample = R"({
  "store": "Orvane Books & Coffee",
  "customers": [
    {"id": "C-1001", "name": "Ada Lovelace", "member": true,
     "orders": [{"id": "O-501", "items": [{"title": "A Short Logic", "price": 18.5, "qty": 1},
                                            {"title": "Flat White", "price": 3.2, "qty": 2}]}]},
    {"id": "C-1002", "name": "Alan Turing", "member": false,
     "orders": [{"id": "O-502", "items": [{"title": "On Computable Numbers", "price": 12.0, "qty": 1}]}]},
    {"id": "C-1003", "name": "Grace Hopper", "member": true,
     "orders": [{"id": "O-503", "items": [{"title": "Flat White", "price": 3.2, "qty": 3}]}]}
  ]
})";

// The comma between "Alan Turing" and "member" is left out on the fifth line of the text, so the
// parser meets the error well inside the document and its position is worth showing.
const char* kBroken = R"({
  "store": "Orvane Books & Coffee",
  "customers": [
    {"id": "C-1001", "name": "Ada Lovelace", "member": true},
    {"id": "C-1002", "name": "Alan Turing" "member": false},
    {"id": "C-1003", "name": "Grace Hopper", "member": true}
  ]
})";

// Runs the event loop for at least `ms`, then for as long as the output pane is still busy or
// measuring. With 400, a pane idle after 50 ms is still given the full 400, and one that needs 900
// ms is waited for.
void settle(MainScreen* screen, int ms = 400) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms || screen->outputPane()->busy() || screen->outputPane()->measuring()) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // After 20 seconds the wait ends without a report, and the caller carries on with whatever the
    // window shows.
    if (clock.elapsed() > 20000) break;
  }
}

// Takes one picture in a window of its own, so nothing typed or stored for one picture reaches the
// next. The window settles before `drive`, which then acts on a finished layout, and again after
// it, so `drive` need not wait for its last action.
bool shoot(const QString& path, ThemeMode mode, const std::function<void(MainScreen*)>& drive) {
  // Declared first and so destroyed last: the directory outlives the preferences and the window
  // that use it.
  QTemporaryDir dir;
  Preferences::setPrefix(kPreferencesPrefix);
  Preferences prefs(dir.filePath("prefs.ini"));
  // The mode is stored before the window is built from these preferences.
  prefs.setString("themeMode", AppTheme::modeName(mode));
  std::unique_ptr<AppProvider> root = buildProvider(&prefs);
  MainWindow* app = root->app();
  app->showWhenReady();
  if (!QTest::qWaitForWindowExposed(app)) qWarning("viewer_screenshots: the window was not exposed; pictures may be blank");
  MainScreen* screen = app->home();
  settle(screen);
  drive(screen);
  settle(screen);
  // Saving creates no directories, so a missing target directory gives false here.
  const bool ok = app->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  // The platform plugin is chosen when QApplication is constructed, so the default must be set
  // before that. A platform named by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QDir out(argc > 1 ? argv[1] : ".");
  bool ok = true;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const QString theme = mode == ThemeMode::dark ? "dark" : "light";
    // `&=` does not short-circuit: after one failed picture the others are still tried, and the
    // exit code is 1.
    ok &= shoot(out.filePath("find-" + theme + ".png"), mode, [](MainScreen* screen) {
      screen->loadData(kSample);
      screen->actionBeautify();
      settle(screen);
      OutputPane* output = screen->outputPane();
      output->edit()->setFocus();
      QTest::keySequence(output->edit(), QKeySequence::Find);
      QTest::keyClicks(output->findBar()->field(), "flat white");
      settle(screen);
      QTest::keyClick(output->findBar()->field(), Qt::Key_Return);
    });
    ok &= shoot(out.filePath("json-error-" + theme + ".png"), mode, [](MainScreen* screen) {
      screen->loadData(kBroken);
      screen->actionBeautify();
    });
    ok &= shoot(out.filePath("query-error-" + theme + ".png"), mode, [](MainScreen* screen) {
      screen->loadData(kSample);
      screen->actionBeautify();
      settle(screen);
      QLineEdit* field = screen->outputPane()->queryField();
      // The second bracket is never closed, so the engine rejects the expression whatever the data
      // holds.
      field->setText("customers[member].orders.items[price > 3");
      screen->outputPane()->runSearchButton();
      // The message stays beside the query after the notice has gone.
      settle(screen, NoticeOverlay::kShowMs + NoticeOverlay::kFadeMs + 300);
    });
  }
  return ok ? 0 : 1;
}
