// What both panes of the main screen are made of: the text editor, the
// read-only large-text view that takes its place for large texts or long
// lines, the find bar (Ctrl+F, F3, Escape), and optionally the line-number
// gutter and the grammar highlighter. InputPane and OutputPane add their
// bars and behaviour around it.
//
//   class MyPane : public TextPane {
//     MyPane(AppContext ctx) : TextPane(ctx, "myPane", "other_text_field_x", nullptr) {
//       layout->addWidget(assemble(buildBar(), nullptr));  // bar, find, text
//     }
//   };
//   pane.setUtf8(bytes);        // the editor, or the large view when needed
//   pane.utf8Text();            // the whole text, whichever shows it
//
// Each pane keeps its own copy of the always-on-top state, read from the
// store at start.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app_context.h"
#include "line_measure.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orvane {

class CodeEdit;
class FindBar;
class GrammarHighlighter;
class JsonTreeView;
class LargeTextView;
class LineNumberGutter;
struct LargeText;
struct LoadedText;

class TextPane : public QWidget {
  Q_OBJECT
 public:
  ~TextPane() override;

  CodeEdit* edit() const { return edit_; }
  LargeTextView* largeView() const { return large_; }
  FindBar* findBar() const { return findBar_; }
  // Null in a pane without line numbers.
  LineNumberGutter* gutter() const { return gutter_; }
  bool largeMode() const { return largeMode_; }

  QString text() const;
  QByteArray utf8Text() const;
  void setText(const QString& text);
  void setUtf8(QByteArray bytes);
  // A text prepared off the UI thread (LoadedText::prepare).
  void setLoaded(const LoadedText& text);

  bool alwaysOnTop() const { return alwaysOnTop_; }
  void actionAlwaysOnTop(std::optional<bool> value);
  void actionCopy();

 signals:
  // The text changed: typed, set, or replaced by the large view.
  void textChanged();
  // Text handed back by the external data screen (a fetch).
  void dataLoaded(const QByteArray& text);
  // A local file to open, chosen in the external data screen or dropped.
  void fileChosen(const QString& path);
  // Where the text of the next dataLoaded comes from (a URL or a path).
  void dataSource(const QString& source, bool fetched);
  void alwaysOnTopChanged(bool on);

 protected:
  TextPane(AppContext ctx, const QString& name, const QString& editName, QWidget* parent);

  // A 30 px icon button of the pane bars.
  static QToolButton* iconButton(QWidget* parent, const QString& name, const QString& tip);
  static QFont paneFont();

  // Parts only some panes have; call before assemble.
  void addGutter();
  // Shows line numbers for `heights`, or none. With `keepRoom` (the text on
  // show stays as it is) a gutter that goes leaves its room empty instead
  // of giving it to the editor, which would wrap every line again: some
  // 40 ms for 140,000 lines, at the first key typed into the output.
  void setGutterHeights(const LineHeights& heights, bool keepRoom);
  // The editor's width already leaves the gutter's room.
  bool gutterRoomTaken() const;
  // The room kept for the gutter goes to the editor (its width changes anyway).
  void releaseGutterRoom();
  void addHighlighter();
  // The pane's column: `bar`, the find bar, the large-text note, the
  // content (the text, and `tree` when given), `footer` when given. The
  // caller puts it in its layout.
  QWidget* assemble(QWidget* bar, QWidget* footer, JsonTreeView* tree = nullptr);
  // Colours and icons of the current theme mode.
  virtual void applyTheme();
  // Highlights the lines on screen now, ahead of the idle pass.
  void highlightShown();
  void showLarge(std::shared_ptr<const LargeText> text);
  void leaveLarge();
  void loadFiles(const QStringList& paths);
  // The pane's always-on-top state (the window is left as it is).
  void setAlwaysOnTopState(bool on);

  AppContext ctx_;
  CodeEdit* edit_ = nullptr;
  LargeTextView* large_ = nullptr;
  LineNumberGutter* gutter_ = nullptr;
  QWidget* gutterRoom_ = nullptr;
  GrammarHighlighter* highlighter_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* textRow_ = nullptr;

 private:
  void buildFind(JsonTreeView* tree);

  QLabel* largeNote_ = nullptr;
  FindBar* findBar_ = nullptr;
  bool largeMode_ = false;
  bool alwaysOnTop_ = false;
};

}  // namespace orvane
