// The text box of both panes: an editor that takes large texts in slices,
// keeps the find and JSON-error marks, and tells user edits from texts set
// by the program.
//
//   CodeEdit* edit = new CodeEdit(parent);
//   edit->setTextQuietly(text);      // not a user edit
//   connect(edit, &CodeEdit::editedByUser, ...);
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <QTextBlock>
#include <QTextEdit>
#include <QVector>
#include <utility>
#include <QWidget>

namespace orvane {

class CodeEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeEdit(QWidget* parent = nullptr);

  // Replaces the text without counting as a user edit. A text of more than
  // kFillLines lines goes in a slice at a time from the event loop (a
  // document takes some 2 us a line to build: 0.3 s for a beautified
  // megabyte); fullText() has it whole meanwhile. Setting a text again drops
  // what was still to come.
  void setTextQuietly(const QString& text);
  static constexpr int kFillLines = 4000;
  static constexpr int kFillSliceMs = 8;
  // The text with what is still to come; its size in characters.
  QString fullText() const;
  qsizetype fullSize() const;
  bool filling() const { return !rest_.isNull(); }
  bool settingText() const { return settingText_; }
  // Runs `change` (highlighting, formats) without it counting as a user edit.
  template <class F>
  void quietly(F&& change) {
    bool was = settingText_;
    settingText_ = true;
    change();
    settingText_ = was;
  }
  // The width that lines wrap at.
  qreal wrapWidth() const;
  // Top of block `number` in viewport coordinates.
  qreal blockTop(const QTextBlock& block) const;
  QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
  // Positions from the first to the last character on screen.
  std::pair<int, int> shownRange() const;

  // Marks drawn over the text, one list per kind: the find bar's matches
  // and the place where the JSON reader stopped.
  enum class MarkKind { find, jsonError };
  void setMarks(MarkKind kind, QList<QTextEdit::ExtraSelection> marks);
  const QList<QTextEdit::ExtraSelection>& marks(MarkKind kind) const;

 signals:
  // The user changed the text (typing, paste, cut, drop, undo).
  void editedByUser();
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void fillStep();

  bool settingText_ = false;
  QString rest_;  // the whole text while it goes in; null otherwise
  qsizetype restAt_ = 0;
  QTimer fill_;
  QList<QTextEdit::ExtraSelection> findMarks_;
  QList<QTextEdit::ExtraSelection> errorMarks_;
};

}  // namespace orvane
