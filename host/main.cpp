// orvane: the viewer's host. Loads the App library that sits beside this
// program, lets it create the application, and runs its entry; the run ends
// when the last window closes.
//
//   orvane [FILE] [--query EXPR] [--format beautify|compact|xml] [--view tree]
//          [--theme light|dark] [--screenshot PNG]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <cstdio>
#include <memory>
#include <string>

#include "app_entry.h"

namespace {

QString libraryPath(const char* argv0) {
  QString dir = QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir().path();
  return dir + "/libApp.so";
}

// --help and --version need no window system, so they work without a display.
bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QLibrary library(libraryPath(argv[0]));
  auto create = reinterpret_cast<OrvaneCreateApplication>(library.resolve("orvaneCreateApplication"));
  auto run = reinterpret_cast<OrvaneRun>(library.resolve("orvaneRun"));
  if (!create || !run) {
    std::fprintf(stderr, "orvane: cannot load the App library: %s\n", qPrintable(library.errorString()));
    return 1;
  }
  std::unique_ptr<QCoreApplication> plain;
  QCoreApplication* app = nullptr;
  if (asksForHelp(argc, argv)) {
    plain = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationVersion(ORVANE_VERSION);
    app = plain.get();
  } else {
    app = create(argc, argv);
  }

  QCommandLineParser parser;
  parser.setApplicationDescription("Orvane: a JSON viewer with JSONata queries.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("file", "JSON file to open in the input pane.", "[FILE]");
  QCommandLineOption query("query", "Run EXPR as a JSONata query once the file is shown.", "EXPR");
  QCommandLineOption format("format", "Output format to select: beautify (default), compact or xml.",
                            "FORMAT");
  QCommandLineOption view("view", "Show the output as 'code' (default) or 'tree'.", "VIEW");
  QCommandLineOption theme("theme", "Use 'light' or 'dark' for this run (not stored).", "MODE");
  QCommandLineOption screenshot("screenshot",
                                "Write a PNG of the window to PATH once it is idle, then quit.",
                                "PATH");
  parser.addOptions({query, format, view, theme, screenshot});
  parser.process(*app);

  orvane::AppOptions options;
  if (!parser.positionalArguments().isEmpty()) options.file = parser.positionalArguments().first();
  options.query = parser.value(query);
  options.format = parser.value(format);
  options.view = parser.value(view);
  options.theme = parser.value(theme);
  options.screenshot = parser.value(screenshot);
  int code = run(&options);
  if (!plain) delete app;
  return code;
}
