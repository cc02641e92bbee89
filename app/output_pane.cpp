/*
 * Shows the result of the query in the chosen format, as text with a line-number gutter or as a
 * tree, under a query bar. A query goes to the pipeline, whose finished signal leads to render();
 * the formatted text comes back through applyRender(), and afterRender() then measures wrapped
 * lines when line numbers are on. buildColumn() ends that path by setting the gutter and footer
 * and showing the page. A stack of three pages switches between the column, a progress view and a
 * blank page used while the divider moves. Three single-shot timers hold back the progress page,
 * re-measuring and live queries.
 */
#include "output_pane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_state.h"
#include "code_edit.h"
#include "line_number_gutter.h"
#include "convert/actions.h"
#include "convert/output_format.h"
#include "dialogs.h"
#include "evaluation_worker.h"
#include "icons.h"
#include "json_tree.h"
#include "large_text_view.h"
#include "line_measure.h"
#include "palette.h"
#include "preferences.h"
#include "query_completer.h"
#include "grammar_highlighter.h"
#include "utils.h"

namespace orvane {
namespace {

// The oldest entries go first once the list grows past this, see runQuery().
constexpr int kHistoryLimit = 100;

}  // namespace

OutputPane::OutputPane(AppContext ctx, OutputPipeline* pipeline, QWidget* parent)
    : TextPane(ctx, "outputPane", "other_text_field_true", parent), pipeline_(pipeline) {
  // Created before the connections further down and before any render, since render() calls
  // abandon() on it without a check.
  measure_ = new LineMeasure(ctx_.viewState, this);
  addGutter();
  addHighlighter();
  tree_ = new JsonTreeView(content_);
  tree_->setRetire([this](Value value) { pipeline_->retire(std::move(value)); });
  // Asked for at call time, so the answer follows the output on show: one byte array while a large
  // text is rendered, otherwise an empty list.
  tree_->setHeldTexts([this] {
    return renderedLarge_ ? std::vector<QByteArray>{renderedLarge_->bytes} : std::vector<QByteArray>();
  });
  // Query This Node runs the path it built.
  connect(tree_, &JsonTreeView::queryRequested, this, [this](const QString& path) {
    // setText() does not emit textEdited, so the live timer stays out of it and the path is run
    // once, by the explicit call below.
    query_->setText(path);
    query_->setFocus();
    runSearchButton();
  });
  QWidget* bar = buildOutputBar();
  // Without a desktop there is no footer, so status_ and onTop_ stay null; code that uses them has
  // to check first.
  column_ = assemble(bar, Utils::isDesktop() ? buildFooter() : nullptr, tree_);

  emptyPage_ = new QWidget(this);
  pages_ = new QStackedWidget(this);
  pages_->addWidget(column_);
  pages_->addWidget(buildProgress());
  pages_->addWidget(emptyPage_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  if (onTop_) {
    onTop_->setChecked(alwaysOnTop());
    connect(this, &TextPane::alwaysOnTopChanged, onTop_, &QCheckBox::setChecked);
  }

  // The timer is not stopped when work ends. Its handler looks again at the state instead, so a
  // job that is over within the delay never brings up the progress page.
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, this, [this] {
    if (busy() || measure_->running()) showPage(progressPage_);
  });
  // Restarted by each resize event, so a run of them leads to one measurement, 120 ms after the
  // last.
  resizeDelay_.setSingleShot(true);
  resizeDelay_.setInterval(120);
  connect(&resizeDelay_, &QTimer::timeout, this, [this] {
    if (hasRendered_ && !busy() && !ctx_.viewState->movingDivider()) {
      // The text is unchanged, so the pipeline is left out and the clock restarts: the footer then
      // gives the time of the measuring alone.
      started_.start();
      afterRender();
    }
  });

  connect(ctx_.viewState, &ViewState::actionChanged, this, &OutputPane::render);
  // During a drag the blank page stands in for the column, so nothing is laid out for widths that
  // are soon outdated. On release the pane resets itself first and then renders, in that order,
  // because startAfresh() clears the result that render() would otherwise format.
  connect(ctx_.viewState, &ViewState::movingDividerChanged, this, [this](bool moving) {
    if (moving) {
      hiddenByDrag_ = true;
      showPage(emptyPage_);
    } else {
      if (hiddenByDrag_) startAfresh();
      hiddenByDrag_ = false;
      render();
    }
  });
  // The bar has 1000 steps for 100 percent, so 42.5 percent sets it to 425.
  connect(ctx_.viewState, &ViewState::processingChanged, this,
          [this](double percent) { progress_->setValue(int(percent * 10)); });
  connect(ctx_.theme, &AppTheme::showLineNumChanged, this, [this] {
    lineNumbers_->setChecked(ctx_.theme->showLineNum());
    // Only the gutter changes: the text on show stays, and is measured
    // again (or not) as after a resize.
    if (hasRendered_ && !busy() && !ctx_.viewState->movingDivider()) {
      started_.start();
      // A measurement begun under the old setting could still finish and hand its heights to
      // buildColumn() after the numbers were switched off.
      measure_->abandon();
      afterRender();
    } else {
      render();
    }
  });
  connect(measure_, &LineMeasure::finished, this, [this](const LineHeights& heights) {
    // Heights that arrive during a drag are dropped; the release renders and measures again.
    if (ctx_.viewState->movingDivider()) return;
    // Milliseconds since the last start of the clock, shown as seconds with three decimals: 34
    // becomes "0.034".
    double ms = double(started_.elapsed());
    buildColumn(heights, QString::number(ms / 1000.0, 'f', 3));
  });
  // Comes after the pages and the bar are built, as the handlers use them directly.
  connectPipeline();
  applyTheme();
}

// Ties the pipeline's signals to the pane. The pipeline can emit them while render() is still on
// the stack, because small outputs are formatted at once, so the handlers must not count on
// running later.
void OutputPane::connectPipeline() {
  connect(pipeline_, &OutputPipeline::workStarted, this, &OutputPane::beginWork);
  connect(pipeline_, &OutputPipeline::workEnded, this, &OutputPane::endWork);
  connect(pipeline_, &OutputPipeline::notice, this, [](NoticeKind kind, const QString& text) {
    if (kind == NoticeKind::warning) Utils::overlayWarnMessage(text);
    if (kind == NoticeKind::information) Utils::overlayInfoMessage(text);
    if (kind == NoticeKind::alert) Utils::overlayAlertMessage(text);
  });
  connect(pipeline_, &OutputPipeline::queryError, this,
          [this](qsizetype position, const QString& message) { showQueryError(position, message); });
  connect(pipeline_, &OutputPipeline::stopped, this, [this] { showPage(column_); });
  // Leaves the progress page only. During a drag the blank page is current and has to stay.
  connect(pipeline_, &OutputPipeline::inputDecoded, this, [this] {
    if (pages_->currentWidget() == progressPage_) showPage(column_);
  });
  connect(pipeline_, &OutputPipeline::queryFinished, this, &OutputPane::showQueryResult);
  connect(pipeline_, &OutputPipeline::renderReady, this, &OutputPane::applyRender);
  connect(pipeline_, &OutputPipeline::renderAbandoned, this, [this] {
    // The output no longer shows the format.
    ctx_.viewState->setAction(ActionButton::none);
    if (!busy()) showPage(column_);
  });
}

// measure_ is a child object and is deleted by the base class, after this class's own members are
// gone. Its work is therefore ended here, while they still exist.
OutputPane::~OutputPane() { measure_->abandon(); }

// Builds the query field with its hint or error line, and the buttons beside it. The two actions
// in the field start with empty icons; applyTheme() finds them by object name and fills them in,
// so the names must match there.
QWidget* OutputPane::buildOutputBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("outputBar");
  bar->setFixedHeight(100);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 10, 10, 8);
  row->setSpacing(10);

  auto* left = new QVBoxLayout;
  left->setSpacing(4);
  query_ = new QLineEdit(bar);
  query_->setObjectName("search_field");
  query_->setPlaceholderText("Search with JSONata query");
  query_->setMinimumHeight(34);
  query_->setFont(paneFont());
  QAction* searchIcon = query_->addAction(QIcon(), QLineEdit::LeadingPosition);
  searchIcon->setObjectName("searchIcon");
  QAction* clearIcon = query_->addAction(QIcon(), QLineEdit::TrailingPosition);
  clearIcon->setObjectName("clearIcon");
  clearIcon->setToolTip("Clear the query");
  // Lets eventFilter() take Up, Down and Ctrl+Space before the field handles them.
  query_->installEventFilter(this);
  queryError_ = new QLabel(bar);
  queryError_->setObjectName("queryError");
  queryError_->setTextFormat(Qt::RichText);
  QFont hintFont = paneFont();
  hintFont.setPointSizeF(9);
  queryError_->setFont(hintFont);
  queryError_->setWordWrap(true);
  // Room for a message and its excerpt on lines of their own.
  queryError_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  queryError_->setMinimumHeight(2 * QFontMetrics(hintFont).lineSpacing() + 2);
  left->addWidget(query_);
  auto* under = new QHBoxLayout;
  under->setSpacing(8);
  under->addWidget(queryError_, 1);
  // "Live": the query runs as it is typed, after a short pause.
  live_ = new QCheckBox("Live", bar);
  live_->setObjectName("liveSwitch");
  live_->setToolTip("Run the query as you type");
  live_->setFont(hintFont);
  // Set before the toggled signal is connected below, so restoring the preference neither writes
  // it back nor starts a query.
  live_->setChecked(ctx_.prefs->getBool("liveQuery").value_or(false));
  under->addWidget(live_, 0, Qt::AlignTop);
  left->addLayout(under);
  // The callback yields the decoded input only when it is known or small enough to read at once;
  // for a large input not yet decoded it gives an undefined value and starts no job.
  completer_ = new QueryCompleter(query_, [this] { return pipeline_->decodedIfAtHand(); });
  liveDelay_.setSingleShot(true);
  liveDelay_.setInterval(kLiveDelayMs);
  connect(&liveDelay_, &QTimer::timeout, this, [this] {
    runQuery(Utils::toQString(trimText(StringView(Utils::toString(query_->text())))), true);
  });
  // textEdited comes from the user's typing, not from setText(), so history steps do not trigger
  // live runs. Every edit restarts the pause: keys at 0, 200 and 400 ms give one run at 750 ms.
  connect(query_, &QLineEdit::textEdited, this, [this] {
    if (live_->isChecked()) liveDelay_.start();
  });
  connect(live_, &QCheckBox::toggled, this, [this](bool on) {
    ctx_.prefs->setBool("liveQuery", on);
    // Switching on runs the text already in the field after the usual pause. Switching off cancels
    // a run that is still waiting, but not one already handed to the pipeline.
    if (on) liveDelay_.start();
    else liveDelay_.stop();
  });
  left->addStretch(1);
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  auto* search = new QPushButton("Search", bar);
  search->setObjectName("searchButton");
  search->setDefault(true);
  search->setMinimumHeight(34);
  search->setCursor(Qt::PointingHandCursor);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  viewModeButton_ = iconButton(bar, "actionViewMode", "Switch between text and tree");
  auto* copy = iconButton(bar, "actionCopy", "Copy the output");
  auto* help = iconButton(bar, "actionHelp", "JSONata quick reference");
  buttons->addWidget(viewModeButton_);
  buttons->addWidget(copy);
  buttons->addWidget(help);
  right->addWidget(search);
  right->addLayout(buttons);
  right->addStretch(1);
  row->addLayout(right);

  showQueryHint();
  connect(search, &QPushButton::clicked, this, &OutputPane::runSearchButton);
  connect(query_, &QLineEdit::returnPressed, this, [this] { searchAction(query_->text()); });
  // An empty query has the input itself as its result, so clearing the field brings the input back
  // into the output.
  connect(clearIcon, &QAction::triggered, this, [this] {
    query_->clear();
    searchAction(QString());
  });
  // The error stays while its query does (also through focus changes and
  // other actions); a changed query puts the hint back.
  connect(query_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text != erroredQuery_) showQueryHint();
  });
  connect(viewModeButton_, &QToolButton::clicked, this, &OutputPane::actionViewMode);
  connect(copy, &QToolButton::clicked, this, &OutputPane::actionCopy);
  connect(help, &QToolButton::clicked, this, [this] { HelpDialog::open(window()); });
  return bar;
}

QWidget* OutputPane::buildFooter() {
  auto* footer = new QWidget(this);
  footer->setObjectName("footer");
  footer->setFixedHeight(30);
  auto* outer = new QHBoxLayout(footer);
  outer->setContentsMargins(20, 0, 20, 0);
  // The strip is 40 px narrower than the pane (centred) and scrolls sideways
  // rather than clipping the switches when its contents do not fit.
  auto* strip = new QScrollArea(footer);
  strip->setObjectName("footerStrip");
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->viewport()->setAutoFillBackground(false);
  strip->setStyleSheet("QScrollArea#footerStrip, QWidget#footerRow { background: transparent; }");
  outer->addWidget(strip, 1);
  auto* inner = new QWidget(strip);
  inner->setObjectName("footerRow");
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  strip->setWidget(inner);
  status_ = new QLabel(inner);
  status_->setObjectName("footerStatus");
  QFont small = status_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  status_->setFont(small);
  lineNumbers_ = new QCheckBox("Line Numbers", inner);
  lineNumbers_->setObjectName("lineNumbersSwitch");
  lineNumbers_->setChecked(ctx_.theme->showLineNum());
  onTop_ = new QCheckBox("Always on Top", inner);
  onTop_->setObjectName("alwaysOnTopSwitch");
  for (QCheckBox* box : {lineNumbers_, onTop_}) box->setFont(small);
  row->addWidget(status_, 1);
  row->addWidget(lineNumbers_);
  // 8 px after "Line Numbers", and the always-on-top switch's own 8 px.
  row->addSpacing(16);
  row->addWidget(onTop_);
  // Uses clicked, not toggled: the theme and always-on-top handlers call setChecked(), which would
  // otherwise trigger these actions again.
  connect(lineNumbers_, &QCheckBox::clicked, this, [this] { actionLineNumbers(); });
  connect(onTop_, &QCheckBox::clicked, this, [this](bool on) { actionAlwaysOnTop(on); });
  return footer;
}

// The page serves both pipeline jobs and line measuring. Cancel starts hidden and is shown by
// beginWork(), since it acts on the worker's jobs; a measurement alone shows the bar without it.
QWidget* OutputPane::buildProgress() {
  progressPage_ = new QWidget(this);
  auto* layout = new QVBoxLayout(progressPage_);
  layout->setAlignment(Qt::AlignCenter);
  layout->addSpacing(60);
  progress_ = new QProgressBar(progressPage_);
  progress_->setObjectName("measureProgress");
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(5);
  progress_->setMinimumWidth(240);
  progressLabel_ = new QLabel(progressPage_);
  progressLabel_->setAlignment(Qt::AlignCenter);
  cancel_ = new QPushButton("Cancel", progressPage_);
  cancel_->setObjectName("cancelWork");
  cancel_->hide();
  layout->addWidget(progress_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(progressLabel_, 0, Qt::AlignHCenter);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, [this] { ctx_.worker->cancel(); });
  return progressPage_;
}

// Also called after a change of view mode, because the mode button's icon shows the current mode:
// a document for text, a tree for the tree.
void OutputPane::applyTheme() {
  TextPane::applyTheme();
  const ThemeMode mode = ctx_.theme->mode();
  const QColor iconColor = colour(ColourRole::icon, mode);
  if (viewModeButton_) {
    viewModeButton_->setIcon(
        Icons::make(viewMode_ == ViewMode::code ? Icons::Document : Icons::Tree, iconColor));
  }
  for (QAction* a : query_->actions()) {
    if (a->objectName() == "searchIcon") a->setIcon(Icons::make(Icons::Search, iconColor));
    if (a->objectName() == "clearIcon") a->setIcon(Icons::make(Icons::Close, iconColor));
  }
}

bool OutputPane::measuring() const { return measure_->running(); }

QString OutputPane::queryError() const {
  // One label holds either the hint or an error. The words "at position" are written by
  // showQueryError() and do not occur in the hint, so they tell the two apart. The returned text
  // includes its HTML.
  return queryError_ && queryError_->text().contains("at position") ? queryError_->text() : QString();
}

QString OutputPane::footerText() const {
  QString width = QString::number(double(this->width()), 'f', 1);
  QString time = timing_.isEmpty() ? QString("0") : timing_;
  if (hasHeights_) return QString("LINE %1, %2px, %3s").arg(heights_.size()).arg(width, time);
  return QString("%1px, %2s").arg(width, time);
}

// The footer's figures in words.
QString OutputPane::footerMeaning() const {
  QString width = QString::number(double(this->width()), 'f', 1);
  QString time = timing_.isEmpty() ? QString("0") : timing_;
  QString lines = hasHeights_ ? QString("%1 lines of output, ").arg(heights_.size()) : QString();
  return lines + QString("the pane %1 px wide, %2 s to render").arg(width, time);
}

void OutputPane::withInputData(std::function<void(const Value&)> use) { pipeline_->withDecoded(std::move(use)); }

void OutputPane::showPage(QWidget* page) { pages_->setCurrentWidget(page); }

void OutputPane::beginWork(const QString& label) {
  progressLabel_->setText(label);
  cancel_->show();
  // An equal minimum and maximum makes Qt show a moving busy bar, as a pipeline job reports no
  // percentage. endWork() restores the range that measuring needs.
  progress_->setRange(0, 0);
  progressDelay_.start();
}

void OutputPane::endWork() {
  // The pipeline lowers its count before it signals, so with two jobs pending the first end
  // returns here and the second one tidies up.
  if (busy()) return;
  cancel_->hide();
  progressLabel_->clear();
  progress_->setRange(0, 1000);
}

void OutputPane::render() {
  // The clock has to start before the pipeline is called, since a small output may pass through
  // applyRender() and be timed before that call returns.
  started_.start();
  measure_->abandon();
  const ActionButton action = ctx_.viewState->action();
  Utils::log("TextfieldLinenumber", "buildRender " + QString::fromStdString(enumText(action)));
  pipeline_->render(action);
}

// Takes over a finished rendering, which is either a large text or a plain string. renderedLarge_
// being set is what later steps use to tell them apart, so it is reset first on every path.
void OutputPane::applyRender(ActionButton action, const QString& text,
                                      std::shared_ptr<const LargeText> large) {
  renderedLarge_.reset();
  if (!isFormat(action)) {
    renderedText_ = QString();
    // Not on show without a format; a document it held is not kept for it.
    if (tree_) tree_->setValue(Value());
  } else if (large) {
    renderedText_ = QString();
    // The pointer is copied here before it is moved into showLarge() on the next line; swapping
    // the two would store null.
    renderedLarge_ = large;
    showLarge(std::move(large));
  } else {
    renderedText_ = text;
    if (renderedText_.isNull()) renderedText_ = QString("");
    leaveLarge();
    // Detached while the text goes in; then the lines on screen are
    // highlighted at once and the rest in idle time.
    edit_->quietly([&] {
      highlighter_->setDocument(nullptr);
      highlighter_->setGrammar(QString::fromUtf8(outputFormat(action)->grammar));
      edit_->setTextQuietly(renderedText_);
      highlighter_->setDocument(edit_->document());
    });
    highlightShown();
  }
  // From now on a resize or a line-number change may measure the present text again without a new
  // render.
  hasRendered_ = true;
  afterRender();
}

// Decides what follows once the text is in place: the blank page during a drag, measuring when
// line numbers are on, or the column at once when they are off. It is also the entry for
// re-measuring after a resize, so it must not depend on a new text having arrived.
void OutputPane::afterRender() {
  if (ctx_.viewState->movingDivider()) {
    showPage(emptyPage_);
    return;
  }
  if (ctx_.theme->showLineNum()) {
    progress_->setValue(0);
    progressDelay_.start();
    if (renderedLarge_) {
      // A large text needs no wrapping measured: its line count and one common line height are
      // enough.
      measure_->startUniform(renderedLarge_->lineCount(), large_->lineHeight(), ctx_.viewState->action());
      return;
    }
    // Lines wrap beside the gutter, which appears once the heights are known.
    qreal wrap = edit_->wrapWidth() - (gutterRoomTaken() ? 0 : LineNumberGutter::kWidth);
    // The gutter's width comes off the wrap width only while its room is not yet taken; otherwise
    // it would be subtracted twice and lines would be measured too narrow.
    measure_->start(renderedText_, edit_->font(), edit_->document()->defaultTextOption(), wrap,
                    ctx_.viewState->action());
  } else {
    buildColumn(std::nullopt, QString());
  }
}

void OutputPane::buildColumn(const std::optional<LineHeights>& heights,
                                      const QString& timing) {
  // No heights and an empty list are treated alike: hasHeights_ is false and the footer omits the
  // line count.
  heights_ = heights.value_or(LineHeights());
  hasHeights_ = !heights_.isEmpty();
  timing_ = timing;
  // With no format the text on show stays as it was.
  setGutterHeights(heights_, !isFormat(ctx_.viewState->action()));
  if (status_) {
    QString text = footerText();
    // The status gets at most 60 percent of the strip, leaving the rest to the switches: for a
    // pane 640 px wide, 0.6 * 600 = 360 px. Longer text is elided and the tooltip gives the
    // figures in full.
    qreal room = 0.6 * (width() - 40);
    status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideRight, int(room)));
    status_->setToolTip(footerMeaning());
  }
  showContent();
  // While a job is pending the current page is left alone, so a progress page is not swapped for
  // output about to be replaced.
  if (!busy()) showPage(column_);
  emit rendered();
}

// The tree is filled only when it is about to be shown. Its root is compared with the current
// result by identity, so switching back and forth between the views does not reload the same
// document. Without a format the text row is shown even in tree mode.
void OutputPane::showContent() {
  if (isFormat(ctx_.viewState->action()) && viewMode_ == ViewMode::tree) {
    const Value& current = pipeline_->currentResult();
    if (!tree_->model() || !tree_->model()->valueAt(tree_->model()->index(0, 0)).sameInstance(current)) {
      tree_->setValue(current);
    }
    content_->setCurrentWidget(tree_);
  } else {
    content_->setCurrentWidget(textRow_);
  }
}

// The output pane is replaced by an empty box while the divider is dragged
// and made anew afterwards, so its own state starts again: code view, no
// query result (the input is shown again), fresh tree, always-on-top state
// read back from the store. The texts belong to the main screen and stay.
void OutputPane::startAfresh() {
  viewMode_ = ViewMode::code;
  // Handed over before clearResult() drops it, so that a large document can be released on the
  // worker instead of holding up the UI thread.
  pipeline_->retire(pipeline_->currentResult());
  pipeline_->clearResult();
  tree_->setValue(Value());
  setAlwaysOnTopState(ctx_.prefs->getBool("windowOnTop").value_or(false));
  applyTheme();
  showContent();
}

// The same white space as the input pane's text: QString::trimmed keeps a
// byte order mark, which a pasted query may bring along.
void OutputPane::runSearchButton() {
  searchAction(Utils::toQString(trimText(StringView(Utils::toString(query_->text())))));
}

void OutputPane::searchAction(const QString& query) { runQuery(query, false); }

// A live run (the "Live" switch) is the same query without the progress
// page, the history or notices: errors show in place.
void OutputPane::runQuery(const QString& query, bool live) {
  Utils::log("TextfieldLinenumber", "searchText: " + query);
  if (!live) {
    // A query equal to the one before it is not stored again, but an older one is: a, b, b, a
    // leaves a, b, a.
    if (!query.isEmpty() && (history_.isEmpty() || history_.last() != query)) {
      history_ << query;
      while (history_.size() > kHistoryLimit) history_.removeFirst();
    }
    // One past the newest entry, the place that stands for an empty field; the next Up then lands
    // on the query just run.
    historyAt_ = int(history_.size());
    showQueryHint();
  }
  pipeline_->runQuery(query, live);
}

// The query's result is the current one; a query without one clears the
// output (a render with no format leaves the text as it is).
void OutputPane::showQueryResult(bool live, bool noResult) {
  if (noResult) setText(QString());
  render();
  // A live run leaves the focus alone, as the user may have moved on since typing.
  if (!live) query_->setFocus();
}

void OutputPane::showQueryHint() {
  // Forgetting the query means any later non-empty text counts as changed and the hint is simply
  // set again.
  erroredQuery_ = QString();
  queryError_->setToolTip(QString());
  queryError_->setText(QString("<span style='color:%1'>Enter runs the query \u00b7 \u2191 \u2193 earlier queries</span>")
                           .arg(colourName(ColourRole::hint, ctx_.theme->mode())));
}

// Shows the message and an excerpt with the offending character underlined. For 30 characters and
// position 20 the excerpt is an ellipsis, characters 6 to 19, the marked character 20, characters
// 21 to 28 and another ellipsis. At the end of the query an open-box sign is marked instead.
void OutputPane::showQueryError(qsizetype position, const QString& message) {
  QString q = query_->text();
  // Kept so that the textChanged handler can tell a real change from the same text being set
  // again.
  erroredQuery_ = q;
  // Keeps the indexing below within the text; a position equal to the size is valid and means the
  // end.
  position = std::clamp<qsizetype>(position, 0, q.size());
  // The engine reports the position just after the offending token for
  // some errors; mark the character there, or the end of the text. A long
  // query is cut around the place so the message keeps its room.
  constexpr qsizetype kBefore = 14, kAfter = 8;
  const qsizetype from = std::max<qsizetype>(0, position - kBefore);
  QString before = (from > 0 ? QString("\u2026") : QString()) + q.mid(from, position - from);
  QString at = position < q.size() ? QString(q[position]) : QString("\u2423");
  QString after = position < q.size() ? q.mid(position + 1, kAfter) : QString();
  if (position + 1 + kAfter < q.size()) after += "\u2026";
  const QString said = message.isEmpty() ? QString() : message + ", ";
  const QString hint = colourName(ColourRole::hint, ctx_.theme->mode());
  const QString red = colourName(ColourRole::error, ctx_.theme->mode());
  // The message first, so a narrow pane wraps the excerpt, not the words.
  queryError_->setText(QString("<span style='color:" + red + ";font-family:sans-serif'>%4at position %5</span><br>"
                               "<span style='color:" + hint + "'>%1</span>"
                               "<span style='color:" + red + ";text-decoration:underline;font-weight:bold'>%2</span>"
                               "<span style='color:" + hint + "'>%3</span>")
                           .arg(before.toHtmlEscaped(), at.toHtmlEscaped(), after.toHtmlEscaped(),
                                said.toHtmlEscaped())
                           .arg(position));
  queryError_->setToolTip(said + QString("at position %1").arg(position));
}

void OutputPane::actionViewMode() {
  edit_->clearFocus();
  viewMode_ = viewMode_ == ViewMode::code ? ViewMode::tree : ViewMode::code;
  applyTheme();
  showContent();
}

void OutputPane::actionLineNumbers() {
  ctx_.viewState->setProcessing(0);
  // The theme's change signal does the rest: its handler updates the switch and measures or
  // renders again.
  ctx_.theme->setShowLineNum(!ctx_.theme->showLineNum());
}

void OutputPane::resizeEvent(QResizeEvent* event) {
  // Room kept for the gutter belongs to the old width. A change of height alone does not affect
  // wrapping, so the room is kept then.
  if (event->size().width() != event->oldSize().width()) releaseGutterRoom();
  QWidget::resizeEvent(event);
  resizeDelay_.start();
}

bool OutputPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == query_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
      completer_->complete();
      // Returning true consumes the key, so the field does not act on it as well.
      return true;
    }
    if (key->key() == Qt::Key_Up) {
      stepHistory(-1);
      return true;
    }
    if (key->key() == Qt::Key_Down) {
      stepHistory(1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void OutputPane::stepHistory(int direction) {
  if (history_.isEmpty()) return;
  // The range includes size() itself, the empty place after the newest entry. With three entries
  // Up goes from 3 to 2, 1 and 0 and stays there; Down from 2 reaches 3 and empties the field.
  // Stepping only fills the field, it runs nothing.
  historyAt_ = std::clamp(historyAt_ + direction, 0, int(history_.size()));
  query_->setText(historyAt_ < history_.size() ? history_[historyAt_] : QString());
}

}  // namespace orvane
