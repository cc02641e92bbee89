// The input pane (left): the JSON text, pasted, typed or loaded, with its
// bar (Open, Copy, Clear). Its face to the rest of the viewer is its
// revision (counted up at every change of the text) and its bytes, which
// the output pipeline reads. When the text is not JSON it can say where:
// a notice with the reader's place, and a mark there until the text changes.
//
//   InputPane input(ctx);
//   pipeline.setInput(&input);
//   input.setUtf8(bytes);              // revision() moves on
//   input.locateJsonProblem();         // "line 3, column 14: Expected ..."
#pragma once

#include <optional>
#include <utility>

#include "convert/actions.h"
#include "output_pipeline.h"
#include "text_pane.h"

class QLabel;

namespace orvane {

class InputPane : public TextPane, public OutputPipeline::Input {
  Q_OBJECT
 public:
  explicit InputPane(AppContext ctx, QWidget* parent = nullptr);

  quint64 revision() const override { return revision_; }
  QByteArray bytes() const override { return utf8Text(); }
  qsizetype length() const override;

  // Queries run in the output pane only: this one logs the call and does
  // nothing else.
  void searchAction(const QString& query);
  void actionClear();
  void actionOpen();
  // A line in the bar while a file is read ("Opening NAME (SIZE)…"); empty:
  // none.
  void setLoadingNote(const QString& text);
  QString loadingNote() const;

  // Finds where the text stops being JSON (on the worker for a large text),
  // says so in a notice, scrolls there and marks the place until the text
  // changes. `heading`, when given, is a warning shown before the place.
  void locateJsonProblem(const QString& heading = QString());
  void showJsonProblem(const JsonProblem& problem);
  // The marked place: line and column from 1, or nothing.
  std::optional<std::pair<int, int>> jsonProblemMark() const { return problemMark_; }

 private:
  QWidget* buildInputBar();
  void textReplaced();

  QLabel* loadingNote_ = nullptr;
  quint64 revision_ = 0;
  std::optional<std::pair<int, int>> problemMark_;
};

}  // namespace orvane
