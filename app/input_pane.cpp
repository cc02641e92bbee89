/*
 * Builds the input bar, counts text changes and shows where the text stops being JSON. A text
 * change raises revision_ and drops the stored error place. locateJsonProblem searches a snapshot
 * of the bytes, at once or on the worker, and passes what it finds to showJsonProblem, which marks
 * it in whichever view holds the text. The revision ties a worker's result to the text it was made
 * from.
 */
#include "input_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_state.h"
#include "code_edit.h"
#include "evaluation_worker.h"
#include "external_data_screen.h"
#include "large_text_view.h"
#include "palette.h"
#include "utils.h"

namespace orvane {

InputPane::InputPane(AppContext ctx, QWidget* parent)
    : TextPane(ctx, "inputPane", "other_text_field_false", parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(assemble(buildInputBar(), nullptr));
  connect(this, &TextPane::textChanged, this, &InputPane::textReplaced);
  applyTheme();
}

// Every change is a new revision, and the place of a JSON error marked in
// the old text means nothing in the new one.
void InputPane::textReplaced() {
  // Counted before the early return, since a search on the worker is checked against it even when
  // no mark is set.
  ++revision_;
  if (!problemMark_) return;
  problemMark_.reset();
  if (!largeMode()) edit_->setMarks(CodeEdit::MarkKind::jsonError, {});
}

qsizetype InputPane::length() const {
  return largeMode() ? large_->document()->bytes.size() : edit_->fullSize();
}

QWidget* InputPane::buildInputBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("inputBar");
  bar->setFixedHeight(48);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  auto* open = iconButton(bar, "actionOpen", "Open a file or a URL");
  auto* copy = iconButton(bar, "actionCopy", "Copy");
  auto* clear = iconButton(bar, "actionClear", "Clear");
  auto* title = new QLabel("Input", bar);
  title->setObjectName("paneTitle");
  loadingNote_ = new QLabel(bar);
  loadingNote_->setObjectName("loadingNote");
  loadingNote_->setTextFormat(Qt::PlainText);  // holds a file name
  loadingNote_->setStyleSheet("color: " + sharedColourName(ColourRole::hint) + ";");
  // A long name is cut by the bar, never widens the pane.
  loadingNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  loadingNote_->hide();
  row->addWidget(open);
  row->addWidget(title);
  row->addSpacing(8);
  row->addWidget(loadingNote_, 1);
  // While the note is hidden, this stretch alone keeps Copy and Clear at the right edge.
  row->addStretch(1);
  row->addWidget(copy);
  row->addWidget(clear);
  connect(open, &QToolButton::clicked, this, &InputPane::actionOpen);
  connect(copy, &QToolButton::clicked, this, &InputPane::actionCopy);
  connect(clear, &QToolButton::clicked, this, &InputPane::actionClear);
  return bar;
}

void InputPane::searchAction(const QString& query) {
  Utils::log("TextfieldLinenumber", "searchText: " + query);
}

void InputPane::actionClear() {
  edit_->clearFocus();
  setText(QString());
  ctx_.viewState->setAction(ActionButton::none);
}

void InputPane::actionOpen() {
  edit_->clearFocus();
  // exec below blocks until the dialog closes, so the reference to this local stays good while its
  // signals arrive.
  ExternalDataScreen screen(window());
  connect(&screen, &ExternalDataScreen::dataReady, this, [this, &screen](const QByteArray& text) {
    Utils::log("TextfieldLinenumber", "ExternalDataScreen RETURN");
    // The source goes out first, so that directly connected receivers know it when dataLoaded
    // brings the text.
    emit dataSource(screen.source(), screen.fetched());
    emit dataLoaded(text);
  });
  // A chosen file comes back by its path; the window reads it.
  connect(&screen, &ExternalDataScreen::fileChosen, this, [this](const QString& path) {
    Utils::log("TextfieldLinenumber", "ExternalDataScreen RETURN");
    emit fileChosen(path);
  });
  screen.exec();
}

void InputPane::setLoadingNote(const QString& text) {
  loadingNote_->setText(text);
  loadingNote_->setVisible(!text.isEmpty());
}

QString InputPane::loadingNote() const { return loadingNote_->text(); }

void InputPane::locateJsonProblem(const QString& heading) {
  QByteArray bytes = utf8Text();
  auto show = [this, heading](const JsonProblem& problem) {
    if (!heading.isEmpty()) Utils::overlayWarnMessage(heading);
    showJsonProblem(problem);
  };
  // A small text is searched right here. When no problem is found nothing is shown, not even the
  // heading.
  if (bytes.size() <= OutputPipeline::kInlineLimit) {
    if (auto problem = findJsonProblem(std::string_view(bytes.constData(), size_t(bytes.size())))) show(*problem);
    return;
  }
  const quint64 revision = revision_;
  QPointer<InputPane> self(this);
  // The worker reads its own QByteArray, which later typing can't alter. If the search starts at
  // revision 7 and the user types, revision_ is 8 when the result comes and it is dropped; self
  // covers a pane deleted meanwhile.
  ctx_.worker->submit([self, bytes, revision, show](const std::atomic<bool>&) -> EvaluationWorker::Apply {
    auto problem = findJsonProblem(std::string_view(bytes.constData(), size_t(bytes.size())));
    return [self, problem, revision, show] {
      if (self && problem && self->revision_ == revision) show(*problem);
    };
  });
}

void InputPane::showJsonProblem(const JsonProblem& problem) {
  Utils::overlayInfoMessage(QString::fromStdString(jsonProblemText(problem)));
  problemMark_ = std::pair<int, int>(int(problem.line), int(problem.column));
  if (largeMode()) {
    // This column counts from 0 at the line's start: offset 120 with lineOffset 100 gives 20.
    const qint64 column = qint64(problem.offset - problem.lineOffset);
    large_->setErrorMark(qint64(problem.line) - 1, column);
    large_->showPosition(qint64(problem.line) - 1, column, 1);
    return;
  }
  QTextBlock block = edit_->document()->findBlockByNumber(int(problem.line) - 1);
  if (!block.isValid()) return;
  // The column counts characters; the block counts UTF-16 units.
  const QString line = block.text();
  // Column 3 in a line of one emoji followed by ab: the emoji moves at to 2 and a moves it to 3,
  // where b starts. A column past the end stops at the line's length.
  int at = 0;
  for (size_t n = 1; n < problem.column && at < line.size(); ++n) {
    at += line[at].isHighSurrogate() && at + 1 < line.size() ? 2 : 1;
  }
  const int position = block.position() + std::min(at, int(line.size()));
  const QColor red = colour(ColourRole::error, ctx_.theme->mode());
  QTextEdit::ExtraSelection row;
  row.cursor = QTextCursor(block);
  row.format.setProperty(QTextFormat::FullWidthSelection, true);
  row.format.setBackground(QColor(red.red(), red.green(), red.blue(), 40));
  QTextEdit::ExtraSelection spot;
  spot.cursor = QTextCursor(edit_->document());
  // At the end of a line (or of the text) the mark sits on the last character.
  const int end = block.position() + int(line.size());
  // For abc at position 10, end is 13, and a problem at 13 marks 12 to 13. On an empty line the
  // selection is empty, so only the row's tint shows.
  const int from = position < end ? position : std::max(block.position(), end - 1);
  spot.cursor.setPosition(from);
  spot.cursor.setPosition(std::min(from + 1, end), QTextCursor::KeepAnchor);
  spot.format.setBackground(QColor(red.red(), red.green(), red.blue(), 110));
  spot.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  spot.format.setUnderlineColor(red);
  edit_->setMarks(CodeEdit::MarkKind::jsonError, {row, spot});
  QTextCursor cursor(edit_->document());
  // The caret takes the true position, not from, and must be set before centerCursor, which
  // scrolls to it.
  cursor.setPosition(position);
  edit_->setTextCursor(cursor);
  edit_->centerCursor();
}

}  // namespace orvane
