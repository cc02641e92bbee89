// The pane that the main screen shows twice: the input pane (left), where
// JSON is pasted or loaded, and the output pane (right), which shows the
// current value in the selected format, runs queries, measures its wrapped
// lines for the line-number gutter, has a footer with statistics and two
// switches, and can show the value as a tree.
//
//   TextfieldLinenumber input(ctx, nullptr), output(ctx, &pipeline);
//   pipeline.setInput(&input);
//   absorb.setAction(ActionButton::beautify);   // output renders, measures
//   connect(&output, &TextfieldLinenumber::rendered, ...);
//
// What the output shows is worked out by the main screen's OutputPipeline
// (queries, decoding and formatting, on the worker when large); the output
// pane shows what it signals.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app_context.h"
#include "convert/actions.h"
#include "convert/app_enums.h"
#include "line_measure.h"
#include "orvane/value.h"
#include "output_pipeline.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvane {

class CodeEdit;
class FindBar;
class QueryCompleter;
class GrammarHighlighter;
class JsonTreeView;
class LineMeasure;
class LineNumberGutter;
class LargeTextView;
struct LargeText;

class TextfieldLinenumber : public QWidget, public OutputPipeline::Input {
  Q_OBJECT
 public:
  // The progress view appears only when work takes longer than this.
  static constexpr int kProgressDelayMs = 150;
  // The pause after the last key before a live query runs.
  static constexpr int kLiveDelayMs = 350;

  // The output pane shows what `pipeline` works out; the input pane has none.
  TextfieldLinenumber(AppContext ctx, OutputPipeline* pipeline, QWidget* parent = nullptr);
  ~TextfieldLinenumber() override;

  bool isOutput() const { return isOutput_; }

  // The input's face to the pipeline.
  quint64 revision() const override { return inputRevision_; }
  QByteArray bytes() const override { return utf8Text(); }
  qsizetype length() const override;

  CodeEdit* edit() const { return edit_; }
  QString text() const;
  QByteArray utf8Text() const;
  void setText(const QString& text);
  void setUtf8(QByteArray bytes);
  bool largeMode() const { return largeMode_; }
  QLineEdit* queryField() const { return query_; }
  QueryCompleter* completer() const { return completer_; }
  QCheckBox* liveSwitch() const { return live_; }
  // A live query is due or running.
  bool livePending() const { return liveDelay_.isActive() || (pipeline_ && pipeline_->liveRunning()); }
  JsonTreeView* treeView() const { return tree_; }
  LineNumberGutter* gutter() const { return gutter_; }
  FindBar* findBar() const { return findBar_; }
  LargeTextView* largeView() const { return large_; }

  // Output pane state, for the main screen and tests.
  const Value& currentResult() const;
  const QString& renderedText() const { return renderedText_; }
  const LineHeights& heights() const { return heights_; }
  QString footerText() const;
  QString footerMeaning() const;
  ViewMode viewMode() const { return viewMode_; }
  bool alwaysOnTop() const { return alwaysOnTop_; }
  bool measuring() const;
  bool busy() const { return pipeline_ && pipeline_->busy(); }
  // A resize has been seen and the lines will be measured again shortly.
  bool remeasurePending() const { return resizeDelay_.isActive(); }
  QStringList queryHistory() const { return history_; }
  QString queryError() const;

  // The pane's actions.
  void searchAction(const QString& query);
  void runSearchButton();
  void actionViewMode();
  void actionCopy();
  void actionClear();
  void actionOpen();
  void actionAlwaysOnTop(std::optional<bool> value);
  void actionLineNumbers();
  // Re-renders the output for the selected format (buildRender).
  void render();
  // Marks `position` in the query, with `message` beside it, until the
  // query changes.
  void showQueryError(qsizetype position, const QString& message = QString());
  // Input pane: finds where its text stops being JSON (on the worker for a
  // large text), says so in a notice, scrolls there and marks the place
  // until the text changes.
  // `heading`, when given, is a warning shown before the place.
  void locateJsonProblem(const QString& heading = QString());
  void showJsonProblem(const JsonProblem& problem);
  // The marked place: line and column from 1, or nothing.
  std::optional<std::pair<int, int>> jsonProblemMark() const;
  void showQueryHint();

  // Calls `use` with the input's decoded value: at once when it is known or
  // the input is small, else after decoding it on the worker.
  void withInputData(std::function<void(const Value&)> use);

 signals:
  // The column (bar, content, footer) is on show after a render.
  void rendered();
  // Input pane: text handed back by the external data screen or a drop.
  void dataLoaded(const QByteArray& text);
  // Where the text of the next dataLoaded comes from (a URL or a path).
  void dataSource(const QString& source, bool fetched);
  void helpRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFind();
  void connectPipeline();
  QWidget* buildInputBar();
  QWidget* buildOutputBar();
  QWidget* buildFooter();
  QWidget* buildProgress();
  void applyTheme();
  void applyRender(ActionButton action, const QString& text, std::shared_ptr<const LargeText> large);
  void showLarge(std::shared_ptr<const LargeText> text);
  void leaveLarge();
  void afterRender();
  // Highlights the lines on screen now, ahead of the idle pass.
  void highlightShown();
  void buildColumn(const std::optional<LineHeights>& heights, const QString& timing);
  void showContent();
  void showPage(QWidget* page);
  void beginWork(const QString& label);
  void endWork();
  void inputChanged();
  void loadFiles(const QStringList& paths);
  void stepHistory(int direction);
  void startAfresh();
  void runQuery(const QString& query, bool live);
  void showQueryResult(bool live, bool noResult);

  AppContext ctx_;
  OutputPipeline* pipeline_;
  bool isOutput_;

  QStackedWidget* pages_ = nullptr;
  QWidget* column_ = nullptr;
  QWidget* progressPage_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* textRow_ = nullptr;
  CodeEdit* edit_ = nullptr;
  LargeTextView* large_ = nullptr;
  QLabel* largeNote_ = nullptr;
  FindBar* findBar_ = nullptr;
  bool largeMode_ = false;
  std::shared_ptr<const LargeText> renderedLarge_;
  LineNumberGutter* gutter_ = nullptr;
  GrammarHighlighter* highlighter_ = nullptr;
  JsonTreeView* tree_ = nullptr;
  QLineEdit* query_ = nullptr;
  QLabel* queryError_ = nullptr;
  QToolButton* viewModeButton_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* lineNumbers_ = nullptr;
  QCheckBox* onTop_ = nullptr;
  LineMeasure* measure_ = nullptr;
  QTimer progressDelay_;
  QTimer resizeDelay_;

  ViewMode viewMode_ = ViewMode::code;
  bool alwaysOnTop_ = false;
  bool hiddenByDrag_ = false;
  QString renderedText_;
  bool hasRendered_ = false;
  LineHeights heights_;
  bool hasHeights_ = false;
  QString timing_;
  QElapsedTimer started_;
  quint64 inputRevision_ = 0;

  QStringList history_;
  int historyAt_ = 0;
  std::optional<std::pair<int, int>> problemMark_;
  QString erroredQuery_;  // the query whose error is on show
  QueryCompleter* completer_ = nullptr;
  QCheckBox* live_ = nullptr;
  QTimer liveDelay_;
};

}  // namespace orvane
