// The App library's entry points, resolved by the orvane host.
//
//   QApplication* app = orvaneCreateApplication(argc, argv);  // guarded event handling
//   AppOptions options;  options.file = "doc.json";
//   int code = orvaneRun(&options);   // start-up, then the event loop
//
// A screenshot run (options.screenshot set) opens the file, selects the
// format, runs the query, waits until the window is idle, writes the PNG and
// ends.
#pragma once

#include <QString>

class QApplication;

namespace orvane {

struct AppOptions {
  QString file;        // opened in the input pane
  QString query;       // run once the window is up
  QString format;      // "beautify" (default with a file), "compact", "xml"
  QString view;        // "tree" to show the output as a tree
  QString theme;       // "light" or "dark": this run only, not stored
  QString screenshot;  // PNG path; the run ends after writing it
};

}  // namespace orvane

#define ORVANE_APP_EXPORT extern "C" __attribute__((visibility("default")))

ORVANE_APP_EXPORT QApplication* orvaneCreateApplication(int& argc, char** argv);
ORVANE_APP_EXPORT int orvaneRun(const orvane::AppOptions* options);

using OrvaneCreateApplication = QApplication* (*)(int& argc, char** argv);
using OrvaneRun = int (*)(const orvane::AppOptions* options);
