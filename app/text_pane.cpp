/*
 * Builds a pane around two views of one text, the editor and the read-only large view, and
 * switches between them. Setters go through showLarge or leaveLarge, which keep largeMode_, the
 * visible widget and the note in step; readers such as text and utf8Text follow largeMode_. The
 * constructor makes the views, then the optional gutter and highlighter are added, and assemble
 * builds the find bar and the note. assemble has to run before a large text is set, because
 * showLarge uses the note unchecked.
 */
#include "text_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_state.h"
#include "code_edit.h"
#include "line_number_gutter.h"
#include "file_loader.h"
#include "find_bar.h"
#include "icons.h"
#include "json_tree.h"
#include "large_text_view.h"
#include "line_measure.h"
#include "palette.h"
#include "preferences.h"
#include "grammar_highlighter.h"
#include "utils.h"

namespace orvane {

// The object name is also how applyTheme finds the button to give it an icon; a name outside its
// list gets none there.
QToolButton* TextPane::iconButton(QWidget* parent, const QString& name, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setIconSize(QSize(20, 20));
  b->setFixedSize(30, 30);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QFont TextPane::paneFont() {
  QFont font("DejaVu Sans Mono");
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(10);
  return font;
}

TextPane::TextPane(AppContext ctx, const QString& name, const QString& editName, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
  setObjectName(name);
  edit_ = new CodeEdit(this);
  edit_->setObjectName(editName);
  edit_->setFont(paneFont());
  // Measured from the editor's own font, so it comes after setFont: with a space 8 pixels wide a
  // tab stop is 32 pixels.
  edit_->setTabStopDistance(4 * QFontMetricsF(edit_->font()).horizontalAdvance(' '));
  edit_->setAcceptDrops(true);

  textRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(textRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  large_ = new LargeTextView(textRow_);
  large_->setObjectName("largeText");
  large_->setFont(edit_->font());
  large_->hide();
  row->addWidget(edit_, 1);
  row->addWidget(large_, 1);
  content_ = new QStackedWidget(this);
  content_->addWidget(textRow_);

  // initialize: the always-on-top state comes back from the store; the
  // window flag itself is applied once the pane sits in its window.
  alwaysOnTop_ = ctx_.prefs->getBool("windowOnTop").value_or(false);
  // Only a stored value is applied, so with nothing stored neither the window nor the preference
  // is touched. With this pane as context, the call is dropped if the pane is destroyed first.
  if (ctx_.prefs->getBool("windowOnTop")) {
    QTimer::singleShot(0, this, [this] { actionAlwaysOnTop(alwaysOnTop_); });
  }

  connect(edit_, &CodeEdit::editedByUser, this, [this] { ctx_.viewState->setAction(ActionButton::none); });
  connect(edit_->document(), &QTextDocument::contentsChanged, this, [this] {
    // Slices of a text still going in leave the text (fullText) as it was.
    if (edit_->filling() && edit_->settingText()) return;
    emit textChanged();
  });
  connect(edit_, &CodeEdit::filesDropped, this, &TextPane::loadFiles);
  connect(ctx_.theme, &AppTheme::modeChanged, this, [this] { applyTheme(); });
}

// Children still signal while QWidget deletes them, after this part of the
// object is gone; nothing of theirs may reach the pane then.
TextPane::~TextPane() {
  // findChildren searches the whole subtree, so the views inside textRow_ are covered as well.
  // Only connections that have this pane as receiver or context are cut.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  edit_->document()->disconnect(this);
}

void TextPane::addGutter() {
  gutter_ = new LineNumberGutter(edit_, textRow_);
  gutter_->setFont(edit_->font());
  gutter_->hide();
  gutter_->setLargeView(large_);
  gutterRoom_ = new QWidget(textRow_);
  gutterRoom_->setObjectName("gutterRoom");
  gutterRoom_->setFixedWidth(LineNumberGutter::kWidth);
  gutterRoom_->setAutoFillBackground(true);
  gutterRoom_->hide();
  auto* row = static_cast<QHBoxLayout*>(textRow_->layout());
  row->insertWidget(0, gutter_);
  row->insertWidget(1, gutterRoom_);
}

// One is hidden before the other is shown: showing a widget lays its row
// out at once, and with both or neither the editor's width would change.
void TextPane::setGutterHeights(const LineHeights& heights, bool keepRoom) {
  if (heights.isEmpty()) {
    // gutterRoomTaken reads the current visibility, so it is asked before setHeights can change
    // that.
    const bool keep = keepRoom && gutterRoomTaken();
    gutter_->setHeights(heights);
    gutterRoom_->setVisible(keep);
  } else {
    gutterRoom_->hide();
    gutter_->setHeights(heights);
  }
}

// isHidden tells whether a widget was itself hidden, so the answer holds even while the window is
// not on screen; isVisible would be false then.
bool TextPane::gutterRoomTaken() const { return !gutter_->isHidden() || !gutterRoom_->isHidden(); }

void TextPane::releaseGutterRoom() {
  if (gutterRoom_) gutterRoom_->hide();
}

void TextPane::addHighlighter() {
  highlighter_ = new GrammarHighlighter(this);
  // Scrolling brings other lines into view, which are highlighted at once.
  connect(edit_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { highlightShown(); });
}

QWidget* TextPane::assemble(QWidget* bar, QWidget* footer, JsonTreeView* tree) {
  if (tree) content_->addWidget(tree);
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  // Creates findBar_, which the next line adds to the layout.
  buildFind(tree);
  layout->addWidget(findBar_);
  largeNote_ = new QLabel(column);
  largeNote_->setObjectName("largeNote");
  largeNote_->setContentsMargins(12, 4, 12, 4);
  largeNote_->hide();
  layout->addWidget(largeNote_);
  layout->addWidget(content_, 1);
  if (footer) layout->addWidget(footer);
  return column;
}

// Find (Ctrl+F), next and previous (F3, Shift+F3) and Escape act in the
// pane that has the focus.
void TextPane::buildFind(JsonTreeView* tree) {
  findBar_ = new FindBar(this);
  findBar_->attach(edit_, large_, tree, [this, tree] {
    // The tree comes first because it can be the page on show while largeMode_ is set.
    if (tree && content_->currentWidget() == tree) return FindBar::Target::tree;
    return largeMode_ ? FindBar::Target::large : FindBar::Target::text;
  });
  if (tree) connect(content_, &QStackedWidget::currentChanged, findBar_, &FindBar::refresh);
  auto key = [this](const QKeySequence& sequence, auto action) {
    auto* shortcut = new QShortcut(sequence, this);
    // With the default window-wide context, two panes in one window would both claim the same
    // keys, and Qt activates neither shortcut when they are ambiguous.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, findBar_, action);
    return shortcut;
  };
  key(QKeySequence::Find, &FindBar::open);
  key(QKeySequence::FindNext, &FindBar::next);
  key(QKeySequence::FindPrevious, &FindBar::previous);
  QShortcut* escape = key(QKeySequence(Qt::Key_Escape), &FindBar::close);
  // Enabled only while the find bar is open, so that Escape otherwise stays free for other
  // widgets.
  escape->setEnabled(false);
  connect(findBar_, &FindBar::opened, escape, [escape] { escape->setEnabled(true); });
  connect(findBar_, &FindBar::closed, escape, [escape] { escape->setEnabled(false); });
}

void TextPane::applyTheme() {
  const ThemeMode mode = ctx_.theme->mode();
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Text, colour(ColourRole::code, mode));
  pal.setColor(QPalette::Base, colour(ColourRole::base, mode));
  edit_->setPalette(pal);
  large_->setPalette(pal);
  const QColor iconColor = colour(ColourRole::icon, mode);
  const std::pair<const char*, Icons::Kind> icons[] = {
      {"actionOpen", Icons::Folder}, {"actionCopy", Icons::Copy}, {"actionClear", Icons::Clear},
      {"actionHelp", Icons::Help}};
  for (const auto& [name, kind] : icons) {
    // Icons are drawn in a fixed colour, so each mode change makes them again. The search by name
    // also reaches buttons that a derived pane put in its bars.
    for (QToolButton* b : findChildren<QToolButton*>(name)) b->setIcon(Icons::make(kind, iconColor));
  }
  if (gutter_) {
    gutter_->setColors(colour(ColourRole::gutterText, mode), colour(ColourRole::gutterBorder, mode),
                       colour(ColourRole::gutterBackground, mode));
    QPalette room = gutterRoom_->palette();
    // Filled with the editor's base colour, so the empty room looks like part of the text area.
    room.setColor(QPalette::Window, colour(ColourRole::base, mode));
    gutterRoom_->setPalette(room);
  }
  if (highlighter_) {
    highlighter_->setTheme(mode == ThemeMode::dark ? "dark" : "light");
    highlightShown();
  }
}

void TextPane::highlightShown() {
  if (!highlighter_ || largeMode_) return;
  // The two extra lines cover those cut off at the top and bottom: 600 pixels at a spacing of 16
  // give 37 + 2 = 39. The lower bound of 1 prevents a division by zero.
  const int lines = edit_->viewport()->height() / std::max(1, edit_->fontMetrics().lineSpacing()) + 2;
  highlighter_->highlightVisible(edit_->firstShownBlock(), lines);
}

QString TextPane::text() const { return largeMode_ ? large_->text() : edit_->fullText(); }

QByteArray TextPane::utf8Text() const {
  return largeMode_ ? large_->document()->bytes : edit_->fullText().toUtf8();
}

void TextPane::setText(const QString& text) {
  // The text is converted to UTF-8 only if mayBeNeeded says so; needed then decides on the bytes,
  // and a text it turns down still goes to the editor.
  if (LargeText::mayBeNeeded(text)) {
    QByteArray bytes = text.toUtf8();
    if (LargeText::needed(bytes)) {
      showLarge(LargeText::make(std::move(bytes)));
      return;
    }
  }
  leaveLarge();
  edit_->setTextQuietly(text);
}

void TextPane::setUtf8(QByteArray bytes) { setLoaded(LoadedText::prepare(std::move(bytes))); }

void TextPane::setLoaded(const LoadedText& text) {
  if (text.large) {
    showLarge(text.large);
    return;
  }
  leaveLarge();
  edit_->setTextQuietly(QString::fromUtf8(text.bytes));
}

void TextPane::showLarge(std::shared_ptr<const LargeText> text) {
  edit_->quietly([&] {
    // Detached before the editor is emptied, so that clearing the text sets off no highlighting.
    if (highlighter_) highlighter_->setDocument(nullptr);
    edit_->setTextQuietly(QString());
  });
  qreal mb = double(text->bytes.size()) / (1024 * 1024);
  // A text within the size limit is described by its longest line instead. The size counts 1024 *
  // 1024 bytes as one MB: 26,214,400 bytes read as 25.0.
  if (text->bytes.size() > LargeText::kLargeTextBytes) {
    largeNote_->setText(QString("Large text (%1 MB, %2 lines): shown read-only and without wrapping.")
                            .arg(mb, 0, 'f', 1)
                            .arg(text->lineCount()));
  } else {
    largeNote_->setText(QString("Long lines (the longest %1 KB): shown read-only and without wrapping.")
                            .arg(text->longestLine / 1024));
  }
  // The note is filled in before this because the move leaves text null. The document is in place
  // before largeMode_ is set, since text and utf8Text read the large view from then on, also when
  // a textChanged listener calls them.
  large_->setDocument(std::move(text));
  largeMode_ = true;
  emit textChanged();
  edit_->hide();
  large_->show();
  largeNote_->show();
}

void TextPane::leaveLarge() {
  if (!largeMode_) return;
  // Cleared before the signal below, so listeners that ask for the text get the editor's.
  largeMode_ = false;
  large_->setDocument(nullptr);
  large_->hide();
  largeNote_->hide();
  edit_->show();
  emit textChanged();
}

void TextPane::actionCopy() {
  edit_->clearFocus();
  // Copies the whole text of whichever view is in use, not the selection.
  QApplication::clipboard()->setText(text());
  Utils::overlayInfoMessage("Copied");
}

// Only the first path is used, and the list must not be empty.
void TextPane::loadFiles(const QStringList& paths) { emit fileChosen(paths.first()); }

// Without a value, or off the desktop, nothing happens: the preference and the pane's state stay
// too. A pane that is its own window skips the flag but still stores the value.
void TextPane::actionAlwaysOnTop(std::optional<bool> value) {
  if (!value || !Utils::isDesktop()) return;
  QWidget* w = window();
  if (w != this) {
    // Changing a window flag hides the window in Qt, so its visibility is noted first and a window
    // that was showing is shown again.
    bool shown = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, *value);
    if (shown) w->show();
  }
  ctx_.prefs->setBool("windowOnTop", *value);
  setAlwaysOnTopState(*value);
}

void TextPane::setAlwaysOnTopState(bool on) {
  alwaysOnTop_ = on;
  emit alwaysOnTopChanged(on);
}

}  // namespace orvane
