// Drives the viewer window on the offscreen platform through the steps a
// user takes with a large document, and reports for each step the time until
// the window is idle again, the longest stall of the event loop meanwhile,
// and the process's memory.
//
//   viewer_bench [--mb 100] [--file orders.json] [--pretty 1] [--steps "Load,Beautify"]
//
// --steps runs only the steps whose names start with one of the given
// texts (for a memory profiler, which makes the whole run slow).
// Without --file it writes a document of about --mb megabytes of orders to a
// temporary file first: one line, or with --pretty 1 an order per line. The
// steps include typing into both panes and toggling the line numbers, which
// matter for the middle sizes (under the large-text threshold), and Expand
// All and Copy Value in the tree.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QTreeView>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app_state.h"
#include "code_edit.h"
#include "evaluation_worker.h"
#include "find_bar.h"
#include "json_tree.h"
#include "main_window.h"
#include "preferences.h"
#include "input_pane.h"
#include "output_pane.h"
#include "main_screen.h"

namespace {

long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
  }
  return 0;
}

// Starts the peak (VmHWM) afresh at the current resident size.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void writeOrders(const QString& path, qint64 bytes, bool pretty) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  const char* statuses[] = {"new", "paid", "shipped", "returned"};
  QByteArray chunk;
  file.write("{\"orders\": [");
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (qint64 i = 0; file.size() + chunk.size() < bytes; ++i) {
    if (i) chunk += pretty ? ",\n  " : ",";
    chunk += "{\"id\": " + QByteArray::number(i) + ", \"customer\": {\"name\": \"Customer " +
             QByteArray::number(next() % 100000) + "\", \"email\": \"c" + QByteArray::number(i) +
             "@example.org\"}, \"status\": \"" + statuses[next() % 4] + "\", \"items\": [";
    int items = 1 + next() % 4;
    double total = 0;
    for (int k = 0; k < items; ++k) {
      double price = double(next() % 10000) / 100;
      int qty = 1 + next() % 5;
      total += price * qty;
      if (k) chunk += ", ";
      chunk += "{\"sku\": \"SKU-" + QByteArray::number(next() % 5000) + "\", \"qty\": " +
               QByteArray::number(qty) + ", \"price\": " + QByteArray::number(price, 'f', 2) + "}";
    }
    chunk += "], \"total\": " + QByteArray::number(total, 'f', 2) + "}";
    if (chunk.size() > (1 << 20)) {
      file.write(chunk);
      chunk.clear();
    }
  }
  file.write(chunk);
  file.write("]}");
}

// Types `keys` characters into `edit` at its middle, one event each, letting
// the window paint after each as it would between a user's key presses.
void typeInto(orvane::CodeEdit* edit, int keys) {
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(edit->document()->characterCount() / 2);
  edit->setTextCursor(cursor);
  edit->setFocus();
  for (int i = 0; i < keys; ++i) {
    const QString text(QChar('a' + i % 26));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    QApplication::processEvents();
  }
}

struct Step {
  const char* name;
  std::function<void()> run;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qint64 mb = 100;
  double mbFraction = 0;
  bool pretty = false;
  QString path;
  QStringList only;
  for (int i = 1; i + 1 < argc; i += 2) {
    QString flag = argv[i];
    if (flag == "--mb") mbFraction = QString(argv[i + 1]).toDouble();
    if (flag == "--file") path = argv[i + 1];
    if (flag == "--pretty") pretty = QString(argv[i + 1]) == "1";
    if (flag == "--steps") only = QString(argv[i + 1]).split(',', Qt::SkipEmptyParts);
  }
  if (mbFraction > 0) mb = 0;
  QTemporaryDir dir;
  if (path.isEmpty()) {
    path = dir.filePath("orders.json");
    writeOrders(path, mbFraction > 0 ? qint64(mbFraction * 1024 * 1024) : mb * 1024 * 1024, pretty);
  }
  const qint64 size = QFile(path).size();
  const long baseKb = statusKb("VmRSS:");

  using namespace orvane;
  Preferences::setPrefix(kPreferencesPrefix);
  Preferences prefs(dir.filePath("prefs.ini"));
  std::unique_ptr<AppProvider> root = buildProvider(&prefs);
  root->app()->showWhenReady();
  MainScreen* screen = root->app()->home();
  OutputPane* out = screen->outputPane();

  // The stall monitor: the longest gap between ticks of a 5 ms timer.
  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 longest = 0;
  QTimer monitor;
  monitor.setInterval(5);
  QObject::connect(&monitor, &QTimer::timeout, [&] {
    qint64 now = clock.elapsed();
    longest = std::max(longest, now - lastTick);
    lastTick = now;
  });
  clock.start();
  monitor.start();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  const Step steps[] = {
      {"Load", [&] { screen->openFile(path); }},
      // Find in the input: the large view for big documents; the time to
      // idle includes counting every match, the stall is what the user feels.
      {"Find text in the input", [&] {
         screen->inputPane()->findBar()->open();
         screen->inputPane()->findBar()->setOptions({"SKU-4999"});
       }},
      {"Find a regex in the input", [&] {
         screen->inputPane()->findBar()->setOptions({"\"total\": 9\\d\\d\\.", false, false, true});
       }},
      {"Close the find bar", [&] { screen->inputPane()->findBar()->close(); }},
      {"Type 20 keys in the input", [&] { typeInto(screen->inputPane()->edit(), 20); }},
      {"Load (undo the typing)", [&] { screen->openFile(path); }},
      {"Beautify", [&] { screen->actionBeautify(); }},
      {"Line Numbers off", [&] { out->actionLineNumbers(); }},
      {"Line Numbers on", [&] { out->actionLineNumbers(); }},
      {"Theme toggle", [&] { screen->actionThemeMode(); }},
      {"Theme toggle back", [&] { screen->actionThemeMode(); }},
      {"Type 20 keys in the output", [&] { typeInto(out->edit(), 20); }},
      {"Beautify (again)", [&] { screen->actionBeautify(); }},
      {"Tree view", [&] { out->actionViewMode(); }},
      {"Expand All", [&] { out->treeView()->expandAll(); }},
      {"Theme toggle (tree expanded)", [&] { screen->actionThemeMode(); }},
      {"Theme toggle back (tree expanded)", [&] { screen->actionThemeMode(); }},
      {"Find in the tree (filter)", [&] {
         out->findBar()->open();
         out->findBar()->setOptions({"Customer 4242"});
       }},
      {"Close the tree filter", [&] { out->findBar()->close(); }},
      {"Copy Value (root)", [&] {
         out->treeView()->copyValue(out->treeView()->model()->index(0, 0));
       }},
      {"Query", [&] {
         out->queryField()->setText("$count(orders[status = \"paid\" and total > 100])");
         out->runSearchButton();
       }},
      {"Compact", [&] { screen->actionCompact(); }},
      {"Line Numbers off (compact)", [&] { out->actionLineNumbers(); }},
      {"Line Numbers on (compact)", [&] { out->actionLineNumbers(); }},
      {"Empty query (whole input)", [&] {
         out->queryField()->clear();
         out->runSearchButton();
       }},
      {"Code view", [&] { out->actionViewMode(); }},
      // A document opened over another: the first is let go, not held
      // beside the second.
      {"Load again", [&] { screen->openFile(path); }},
      {"Beautify again", [&] { screen->actionBeautify(); }},
  };
  std::printf("document: %s, %.1f MB\n", qPrintable(path), double(size) / (1024 * 1024));
  std::printf("| Step | Time to idle | Longest stall | Peak RSS | RSS after | Output lines |\n"
              "|---|---|---|---|---|---|\n");
  long peakKb = statusKb("VmHWM:");
  for (const Step& step : steps) {
    if (!only.isEmpty() &&
        std::none_of(only.begin(), only.end(), [&](const QString& s) { return QString(step.name).startsWith(s); })) {
      continue;
    }
    QApplication::processEvents();
    lastTick = clock.elapsed();
    longest = 0;
    qint64 start = clock.elapsed();
    peakKb = std::max(peakKb, statusKb("VmHWM:"));
    resetPeak();
    step.run();
    int idleRounds = 0;
    while (idleRounds < 3) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      bool idle = !screen->loading() && !out->busy() && !out->measuring() && !root->context().worker->busy() &&
                  !out->findBar()->searching() && !screen->inputPane()->findBar()->searching() &&
                  !out->treeView()->filtering() && !out->treeView()->copying() &&
                  QThreadPool::globalInstance()->activeThreadCount() == 0;
      idleRounds = idle ? idleRounds + 1 : 0;
      if (clock.elapsed() - start > 600000) break;
    }
    qint64 took = clock.elapsed() - start;
    const long stepPeakKb = statusKb("VmHWM:");
    peakKb = std::max(peakKb, stepPeakKb);
    std::printf("| %s | %.2f s | %lld ms | %ld MB | %ld MB | %lld |\n", step.name, double(took) / 1000,
                longest, stepPeakKb / 1024, statusKb("VmRSS:") / 1024,
                static_cast<long long>(out->heights().size()));
    std::fflush(stdout);
  }
  std::printf("peak RSS %ld MB (%.2f x the document; %ld MB before loading)\n", peakKb / 1024,
              double(peakKb - baseKb) * 1024 / double(size), baseKb / 1024);
  std::printf("output: %s\n", qPrintable(out->footerText()));
  return 0;
}
