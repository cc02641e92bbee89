// Measures how tall each logical line of a text is once wrapped to a width
// (the output pane's line numbers stand beside the first visual line of each
// logical line). Asynchronous: after every 200 lines and after the last one
// it publishes the progress in ViewState.processing and yields to the event
// loop once. Before each line it stops early when the divider is being
// dragged or the selected format is no longer the one it started with; the
// heights measured so far are then the result.
//
//   LineMeasure m(&viewState);
//   connect(&m, &LineMeasure::finished, pane, &Pane::showHeights);
//   m.start(text, font, edit->document()->defaultTextOption(), wrapWidth,
//           ActionButton::beautify);
//
// Lines made of ASCII that plainly fit the width in a fixed-pitch font take
// one line without a layout; every other line is laid out with QTextLayout.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QTextOption>
#include <QVector>

#include "app_state.h"

namespace orvane {

// The heights of a text's logical lines. While every line is as tall as the
// first (always so for unwrapped texts, which may have millions of lines),
// only the count and that height are kept; a list of heights is made at the
// first line that differs.
class LineHeights {
 public:
  LineHeights() = default;
  static LineHeights uniform(qsizetype count, qreal height);

  qsizetype size() const { return varied_.isEmpty() ? count_ : varied_.size(); }
  bool isEmpty() const { return size() == 0; }
  qreal operator[](qsizetype i) const { return varied_.isEmpty() ? height_ : varied_.at(i); }
  void append(qreal height);
  void clear();

 private:
  qsizetype count_ = 0;
  qreal height_ = 0;
  QVector<qreal> varied_;
};

class LineMeasure : public QObject {
  Q_OBJECT
 public:
  static constexpr int kProgressEvery = 200;

  explicit LineMeasure(ViewState* viewState, QObject* parent = nullptr);

  // Starts measuring `text` (a null QString: no format, empty result).
  // A measurement already running is abandoned without a result.
  // `option` is the text option of the document that shows the text, so
  // tabs and wrapping match what is on screen.
  void start(const QString& text, const QFont& font, const QTextOption& option, qreal wrapWidth,
             ActionButton action);
  // The same for `lines` lines that all take one visual line of `height`
  // (texts shown without wrapping).
  void startUniform(qsizetype lines, qreal height, ActionButton action);
  void abandon();
  bool running() const { return running_; }

  // The height of one visual line of `font` (a one-line template paragraph).
  static qreal lineHeight(const QFont& font);
  // Number of visual lines of `line` wrapped at `wrapWidth`.
  static int visualLines(QStringView line, const QFont& font, const QTextOption& option,
                         qreal wrapWidth);

 signals:
  void finished(const LineHeights& heights);

 private:
  void step(quint64 generation);
  bool fitsPlainly(QStringView line) const;
  void complete();

  ViewState* viewState_;
  quint64 generation_ = 0;
  bool running_ = false;
  QString text_;
  QFont font_;
  qreal wrapWidth_ = 0;
  QTextOption option_;
  qreal tabStop_ = 0;
  qreal lineHeight_ = 0;
  qreal charWidth_ = 0;
  bool fixedPitch_ = false;
  ActionButton action_ = ActionButton::none;
  qsizetype position_ = 0;
  qsizetype lineCount_ = 0;
  bool uniform_ = false;
  LineHeights heights_;
};

}  // namespace orvane
