/*
 * Searches whichever view is active, the editor, the large text view or the JSON tree, and shows
 * the count, the marks and the current match. Typing, the option buttons and changed content all
 * lead to search(), which stops the former run, clears its results and starts anew. Text matches
 * arrive in batches through received(), while the tree reports through treeFiltered(). Both use
 * go() to pick a current match, which moves the view and refreshes marks and count. target_ holds
 * the view last searched, and stepping, marking and closing go by it.
 */
#include "find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <algorithm>

#include "code_edit.h"
#include "json_tree.h"
#include "large_text_view.h"
#include "palette.h"

namespace orvane {
namespace {

// Marks made for the matches on screen only: a document can hold millions.
constexpr int kMarksOnScreen = 2000;

QColor matchColor(const QWidget* w, bool current) {
  if (current) return sharedColour(ColourRole::current);
  QColor c = w->palette().color(QPalette::Highlight);
  c.setAlpha(90);
  return c;
}

}  // namespace

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
  setObjectName("findBar");
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(4);
  field_ = new QLineEdit(this);
  field_->setObjectName("findField");
  field_->setPlaceholderText("Find");
  // Lets eventFilter() see Enter and Escape before the line edit does.
  field_->installEventFilter(this);
  case_ = toggle("findCase", "Aa", "Match case");
  word_ = toggle("findWholeWord", "W", "Whole words");
  regex_ = toggle("findRegex", ".*", "Regular expression");
  count_ = new QLabel(this);
  count_->setObjectName("findCount");
  count_->setMinimumWidth(110);
  auto* previous = new QToolButton(this);
  previous->setObjectName("findPrevious");
  previous->setText("\u2191");
  previous->setToolTip("Previous match (Shift+Enter)");
  auto* next = new QToolButton(this);
  next->setObjectName("findNext");
  next->setText("\u2193");
  next->setToolTip("Next match (Enter)");
  auto* close = new QToolButton(this);
  close->setObjectName("findClose");
  close->setText("\u2715");
  close->setToolTip("Close (Escape)");
  for (QToolButton* b : {previous, next, close}) {
    b->setAutoRaise(true);
    b->setFixedSize(26, 26);
  }
  row->addWidget(field_, 1);
  row->addWidget(case_);
  row->addWidget(word_);
  row->addWidget(regex_);
  row->addWidget(count_);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(close);

  // Typing searches after a short pause, so a burst of keys starts one search.
  again_.setSingleShot(true);
  again_.setInterval(60);
  connect(&again_, &QTimer::timeout, this, &FindBar::search);
  connect(field_, &QLineEdit::textChanged, this, [this] { again_.start(); });
  // A changed option searches at once, without the pause used for typing.
  for (QToolButton* b : {case_, word_, regex_}) connect(b, &QToolButton::toggled, this, &FindBar::search);
  connect(previous, &QToolButton::clicked, this, &FindBar::previous);
  connect(next, &QToolButton::clicked, this, &FindBar::next);
  connect(close, &QToolButton::clicked, this, &FindBar::close);
  // A child hidden explicitly stays hidden when its parent is shown, so the bar appears only
  // through open().
  hide();
}

// The run's callback holds this object, so the run is cancelled before the members go.
FindBar::~FindBar() { stop(); }

QToolButton* FindBar::toggle(const QString& name, const QString& text, const QString& tip) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setFixedSize(26, 26);
  return b;
}

// The editor and the large view are connected without a test and must not be null; the tree may
// be. activeTarget is asked anew by each search. Scrolling the editor calls updateMarks() because
// only the shown range is marked.
void FindBar::attach(CodeEdit* edit, LargeTextView* large, JsonTreeView* tree,
                     std::function<Target()> activeTarget) {
  edit_ = edit;
  large_ = large;
  tree_ = tree;
  activeTarget_ = std::move(activeTarget);
  // Whatever is on show changes: search it again while the bar is open.
  // The matches of the old text mark nothing meanwhile (their places may be
  // past the end of the new one); a slice appended to a text still going in
  // moves none of them.
  auto changed = [this] {
    if (!isVisible()) return;
    if (!(edit_->filling() && edit_->settingText())) dropMatches();
    again_.start();
  };
  connect(edit_->document(), &QTextDocument::contentsChanged, this, changed);
  connect(edit_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FindBar::updateMarks);
  connect(large_, &LargeTextView::documentChanged, this, changed);
  if (tree_) {
    connect(tree_, &JsonTreeView::valueChanged, this, changed);
    connect(tree_, &JsonTreeView::filtered, this, &FindBar::treeFiltered);
  }
}

void FindBar::open() {
  // A selection of one line in the text is what the user wants to find.
  if (edit_ && activeTarget_ && activeTarget_() == Target::text) {
    QString selected = edit_->textCursor().selectedText();
    // selectedText() separates lines with ParagraphSeparator, so a selection across lines is left
    // out. Setting the text starts the typing timer, which does the search if the bar was already
    // open.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) field_->setText(selected);
  }
  const bool wasOpen = isVisible();
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  // search() starts nothing while the bar is hidden, so this comes after show(). A bar that was
  // open keeps its matches unless the text changed.
  if (!wasOpen) search();
  emit opened();
}

// total_ and the count label are left alone, so the old count stays until the next search. The
// large view was given a pointer to matches_ and is told to let go of it.
void FindBar::dropMatches() {
  stop();
  matches_.clear();
  current_ = -1;
  if (edit_) edit_->setMarks(CodeEdit::MarkKind::find, {});
  if (large_) large_->setHighlights(nullptr, -1);
}

// Focus returns to the view last searched, which need not be the active one. A typing timer still
// pending does no harm, since search() ends early once the bar is hidden.
void FindBar::close() {
  dropMatches();
  total_ = 0;
  if (tree_ && target_ == Target::tree) tree_->setFilter(std::nullopt);
  hide();
  QWidget* back = target_ == Target::tree ? static_cast<QWidget*>(tree_)
                  : target_ == Target::large ? static_cast<QWidget*>(large_)
                                             : static_cast<QWidget*>(edit_);
  if (back) back->setFocus();
  emit closed();
}

FindOptions FindBar::options() const {
  return {field_->text(), case_->isChecked(), word_->isChecked(), regex_->isChecked()};
}

void FindBar::setOptions(const FindOptions& options) {
  // Without the blockers each changed button would start a search of its own. The field is not
  // blocked, so setText() starts the timer, which is stopped below in favour of one direct search.
  const QSignalBlocker a(case_), b(word_), c(regex_);
  case_->setChecked(options.caseSensitive);
  word_->setChecked(options.wholeWord);
  regex_->setChecked(options.regex);
  field_->setText(options.pattern);
  again_.stop();
  search();
}

void FindBar::refresh() {
  if (isVisible()) search();
}

void FindBar::stop() {
  if (running_) running_->cancel();
  running_.reset();
  searching_ = false;
}

// Results are cleared before the visibility test, so a hidden bar holds no matches from an earlier
// text. The former target is noted before asking for the new one, because leaving the tree must
// also remove its filter.
void FindBar::search() {
  again_.stop();
  stop();
  const Target previousTarget = target_;
  target_ = activeTarget_ ? activeTarget_() : Target::text;
  matches_.clear();
  total_ = 0;
  current_ = -1;
  error_.clear();
  if (large_) large_->setHighlights(nullptr, -1);
  if (edit_) edit_->setMarks(CodeEdit::MarkKind::find, {});
  if (previousTarget == Target::tree && target_ != Target::tree && tree_) tree_->setFilter(std::nullopt);
  if (!isVisible()) return;

  std::optional<QRegularExpression> expression = findExpression(options(), &error_);
  if (target_ == Target::tree) {
    // Set before the filter is applied, so that a result reported during the call is not
    // overwritten. It stays true until treeFiltered() is called.
    searching_ = expression.has_value();
    tree_->setFilter(expression);
    updateCount();
    return;
  }
  if (!expression) {
    updateCount();
    return;
  }
  std::shared_ptr<const SearchLines> lines;
  if (target_ == Target::large) {
    if (!large_->document()) return updateCount();
    lines = std::make_shared<LargeLines>(large_->document());
  } else {
    // The run gets a copy of the text taken now; a later edit reaches the search through the
    // change handler from attach(), which starts another.
    lines = std::make_shared<PlainLines>(edit_->toPlainText());
  }
  // Set before the label is updated, which would otherwise read "No matches" while the run is
  // starting.
  searching_ = true;
  updateCount();
  running_ = TextSearch::start(lines, *expression, this,
                               [this](TextSearch::Progress& progress) { received(progress); });
}

void FindBar::received(TextSearch::Progress& progress) {
  // Noted before the batch is added: only the first batch with matches moves the view, and later
  // ones just extend the marks and the count.
  const bool first = matches_.empty() && !progress.batch.empty();
  matches_.insert(matches_.end(), progress.batch.begin(), progress.batch.end());
  total_ = progress.total;
  if (progress.done) {
    searching_ = false;
    running_.reset();
  }
  if (first) {
    // The match at or after the cursor comes first, as editors do.
    qint64 start = 0;
    if (target_ == Target::text) {
      // The start of the selection is used because showCurrent() selects the match and leaves the
      // caret at its end. With "ab" selected at 40, typing on to "abc" finds the match at 40
      // again. The binary search needs matches in order of position: for matches at 10, 40 and 70,
      // a cursor at 50 gives index 2, and one at 80 wraps to 0.
      const int cursor = edit_->textCursor().selectionStart();
      auto at = std::lower_bound(matches_.begin(), matches_.end(), cursor,
                                 [](const TextMatch& m, qint64 c) { return m.position() < c; });
      start = at == matches_.end() ? 0 : at - matches_.begin();
    }
    go(start);
  } else {
    updateMarks();
    updateCount();
  }
}

// A report that comes after the bar was closed or moved to another view is ignored, so it cannot
// overwrite that view's count.
void FindBar::treeFiltered(qint64 matches) {
  if (target_ != Target::tree || !isVisible()) return;
  searching_ = false;
  total_ = matches;
  current_ = -1;
  if (matches > 0) go(0);
  else updateCount();
}

void FindBar::next() {
  if (!isVisible()) return open();
  // The tree may count more matches than it keeps for stepping, so stepping wraps at the kept ones
  // while the label shows the total. With 3 kept, index 2 goes on to 0, and so does -1, which
  // means no current match.
  const qint64 kept = target_ == Target::tree ? std::min(total_, qint64(TreeFilter::kKeptMatches))
                                              : qint64(matches_.size());
  if (kept == 0) return;
  go(current_ + 1 >= kept ? 0 : current_ + 1);
}

void FindBar::previous() {
  if (!isVisible()) return open();
  const qint64 kept = target_ == Target::tree ? std::min(total_, qint64(TreeFilter::kKeptMatches))
                                        : qint64(matches_.size());
  if (kept == 0) return;
  // Both 0 and -1 wrap to the last kept match.
  go(current_ <= 0 ? kept - 1 : current_ - 1);
}

// The index must lie within the kept matches. It is stored first because showing the match can
// scroll the editor, which calls updateMarks() at once.
void FindBar::go(qint64 index) {
  current_ = index;
  showCurrent();
  updateMarks();
  updateCount();
}

void FindBar::showCurrent() {
  if (current_ < 0) return;
  if (target_ == Target::tree) {
    tree_->selectMatch(current_);
    return;
  }
  if (size_t(current_) >= matches_.size()) return;
  const TextMatch& m = matches_[size_t(current_)];
  if (target_ == Target::large) {
    large_->showPosition(m.line, m.column, m.length);
    return;
  }
  QTextCursor cursor(edit_->document());
  cursor.setPosition(int(m.position()));
  cursor.setPosition(int(m.position() + m.length), QTextCursor::KeepAnchor);
  edit_->setTextCursor(cursor);
  edit_->centerCursor();
}

void FindBar::updateMarks() {
  if (!isVisible() || matches_.empty()) return;
  if (target_ == Target::large) {
    // The view gets a pointer to the bar's own list, not a copy, so the call is repeated as
    // batches arrive or the current match changes.
    large_->setHighlights(&matches_, current_);
    return;
  }
  if (target_ != Target::text) return;
  auto [from, to] = edit_->shownRange();
  // Skips matches that end before the shown range but keeps one reaching into it: with the range
  // starting at 100, a match at 95 of length 10 is marked, one of length 4 is not.
  auto first = std::lower_bound(matches_.begin(), matches_.end(), qint64(from),
                                [](const TextMatch& m, qint64 p) { return m.position() + m.length < p; });
  QList<QTextEdit::ExtraSelection> marks;
  for (auto it = first; it != matches_.end() && it->position() <= to && marks.size() < kMarksOnScreen; ++it) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(edit_->document());
    mark.cursor.setPosition(int(it->position()));
    mark.cursor.setPosition(int(it->position() + it->length), QTextCursor::KeepAnchor);
    const bool current = it - matches_.begin() == current_;
    mark.format.setBackground(matchColor(this, current));
    if (current) mark.format.setForeground(sharedColour(ColourRole::currentText));
    marks << mark;
  }
  edit_->setMarks(CodeEdit::MarkKind::find, marks);
}

QString FindBar::countText() const { return count_->text(); }

// An invalid pattern comes before an empty field, and that before the count. The plus sign marks a
// total still growing: index 2 of 120 reads "3 of 120+" during the search.
void FindBar::updateCount() {
  QString text;
  if (!error_.isEmpty()) {
    text = "Invalid pattern";
    count_->setToolTip(error_);
  } else if (field_->text().isEmpty()) {
    count_->setToolTip(QString());
  } else if (total_ == 0) {
    text = searching_ ? QString("Searching\u2026") : QString("No matches");
  } else {
    const QString of = QString::number(total_) + (searching_ ? "+" : "");
    text = current_ >= 0 ? QString("%1 of %2").arg(current_ + 1).arg(of) : QString("%1 matches").arg(of);
  }
  count_->setText(text);
  const bool problem = !error_.isEmpty() || (!searching() && total_ == 0 && !field_->text().isEmpty());
  // A style sheet rule that depends on a property is applied again only when the widget is
  // repolished, which is done just when the value changes.
  if (count_->property("problem").toBool() != problem) {
    count_->setProperty("problem", problem);
    count_->style()->unpolish(count_);
    count_->style()->polish(count_);
  }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      close();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter during the typing pause searches right away, so the step below does not use matches
      // of the previous pattern. Until the first batch arrives the list is empty and the step does
      // nothing.
      if (again_.isActive()) search();
      if (key->modifiers() & Qt::ShiftModifier) previous();
      else next();
      // Returning true keeps the key from the line edit and from the widgets around the bar.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvane
