// The output pane (right): the query bar, the current value in the selected
// format (text with a line-number gutter, or a tree), and on a desktop a
// footer with statistics and two switches. What it shows is worked out by
// the main screen's OutputPipeline (queries, decoding and formatting, on the
// worker when large); the pane measures the wrapped lines for the gutter
// and shows what the pipeline signals.
//
//   OutputPane output(ctx, &pipeline);
//   viewState.setAction(ActionButton::beautify);   // output renders, measures
//   connect(&output, &OutputPane::rendered, ...);
//   output.queryField()->setText("Account.Order");
//   output.runSearchButton();
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "convert/app_enums.h"
#include "line_measure.h"
#include "orvane/value.h"
#include "output_pipeline.h"
#include "text_pane.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvane {

class QueryCompleter;
class JsonTreeView;
class LineMeasure;

class OutputPane : public TextPane {
  Q_OBJECT
 public:
  // The progress view appears only when work takes longer than this.
  static constexpr int kProgressDelayMs = 150;
  // The pause after the last key before a live query runs.
  static constexpr int kLiveDelayMs = 350;

  OutputPane(AppContext ctx, OutputPipeline* pipeline, QWidget* parent = nullptr);
  ~OutputPane() override;

  QLineEdit* queryField() const { return query_; }
  QueryCompleter* completer() const { return completer_; }
  QCheckBox* liveSwitch() const { return live_; }
  // A live query is due or running.
  bool livePending() const { return liveDelay_.isActive() || pipeline_->liveRunning(); }
  JsonTreeView* treeView() const { return tree_; }

  const Value& currentResult() const { return pipeline_->currentResult(); }
  const LineHeights& heights() const { return heights_; }
  QString footerText() const;
  QString footerMeaning() const;
  ViewMode viewMode() const { return viewMode_; }
  bool measuring() const;
  bool busy() const { return pipeline_->busy(); }
  // A resize has been seen and the lines will be measured again shortly.
  bool remeasurePending() const { return resizeDelay_.isActive(); }
  QStringList queryHistory() const { return history_; }
  QString queryError() const;

  // The pane's actions.
  void searchAction(const QString& query);
  void runSearchButton();
  void actionViewMode();
  void actionLineNumbers();
  // Re-renders the output for the selected format (buildRender).
  void render();
  // Marks `position` in the query, with `message` beside it, until the
  // query changes.
  void showQueryError(qsizetype position, const QString& message = QString());
  void showQueryHint();

  // Calls `use` with the input's decoded value: at once when it is known or
  // the input is small, else after decoding it on the worker.
  void withInputData(std::function<void(const Value&)> use);

 signals:
  // The column (bar, content, footer) is on show after a render.
  void rendered();

 protected:
  void applyTheme() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildOutputBar();
  QWidget* buildFooter();
  QWidget* buildProgress();
  void connectPipeline();
  void applyRender(ActionButton action, const QString& text, std::shared_ptr<const LargeText> large);
  void afterRender();
  void buildColumn(const std::optional<LineHeights>& heights, const QString& timing);
  void showContent();
  void showPage(QWidget* page);
  void beginWork(const QString& label);
  void endWork();
  void stepHistory(int direction);
  void startAfresh();
  void runQuery(const QString& query, bool live);
  void showQueryResult(bool live, bool noResult);

  OutputPipeline* pipeline_;

  QStackedWidget* pages_ = nullptr;
  QWidget* column_ = nullptr;
  QWidget* progressPage_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::shared_ptr<const LargeText> renderedLarge_;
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
  bool hiddenByDrag_ = false;
  QString renderedText_;
  bool hasRendered_ = false;
  LineHeights heights_;
  bool hasHeights_ = false;
  QString timing_;
  QElapsedTimer started_;

  QStringList history_;
  int historyAt_ = 0;
  QString erroredQuery_;  // the query whose error is on show
  QueryCompleter* completer_ = nullptr;
  QCheckBox* live_ = nullptr;
  QTimer liveDelay_;
};

}  // namespace orvane
