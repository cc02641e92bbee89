// The main screen: a toolbar (Beautify, Compact, To XML, Save, load external
// data, theme mode, help, version) over a splitter with the input pane on
// the left and the output pane on the right. Dragging the divider sets
// ViewState.movingDivider while it lasts. Files dropped on the window open
// in the input pane.
//
//   MainScreen screen(ctx);
//   screen.loadData(text);        // input text, format back to none
//   screen.actionBeautify();      // validates the input, selects the format
#pragma once

#include <QWidget>
#include <functional>

#include "app_context.h"
#include "convert/app_enums.h"

class QSplitter;
class QToolButton;

namespace orvane {

class FileLoader;
class InputPane;
struct LoadedText;
class OutputPane;
class OutputPipeline;

class MainScreen : public QWidget {
  Q_OBJECT
 public:
  // Asks for a path to save to, given the suggested name; empty: cancelled.
  using SaveDialog = std::function<QString(const QString& suggestedName)>;

  explicit MainScreen(AppContext ctx, QWidget* parent = nullptr);

  InputPane* inputPane() const { return input_; }
  OutputPane* outputPane() const { return output_; }
  OutputPipeline* pipeline() const { return pipeline_; }
  QSplitter* splitter() const { return splitter_; }

  // Validates the input and selects the format `action` names (or says
  // why the input is not JSON).
  void actionFormat(ActionButton action);
  void actionBeautify();
  void actionCompact();
  void actionToXml();
  void actionSave();
  void actionThemeMode();
  void actionLoadData();
  void loadData(const QString& text);
  // UTF-8 text from a fetch, put in as received (large texts are shown by
  // the large-text view without being decoded); a format on show renders
  // the new text. A file still being read is not put in any more.
  void loadBytes(QByteArray bytes);
  void loadText(const LoadedText& text);
  // Opens a local file: read on the spot when small, else off the UI
  // thread, with a note in the input pane meanwhile; its text replaces the
  // input once read, unless another load, a fetch or Clear came first. False
  // (with an alert) when the file is refused at once; a failure later is an
  // alert too, and the input stays as it was.
  bool openFile(const QString& path);
  // A file is being read.
  bool loading() const;
  FileLoader* loader() const { return loader_; }
  void setSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Validates the input and selects `action`, or clears the output and
  // says why the input is not JSON.
  void showInFormat(ActionButton action);
  void showSource(const QString& source);
  void showSelectedFormat();
  QWidget* buildToolbar();
  void applyTheme();

  AppContext ctx_;
  OutputPipeline* pipeline_;
  FileLoader* loader_;
  InputPane* input_;
  OutputPane* output_;
  QSplitter* splitter_;
  QToolButton* themeButton_ = nullptr;
  SaveDialog saveDialog_;
  // Where the next loadBytes comes from (path or URL, and whether fetched).
  std::pair<QString, bool> nextSource_;
};

}  // namespace orvane
