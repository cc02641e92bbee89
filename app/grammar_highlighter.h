// Grammar-driven syntax highlighting for the output pane, done a piece at a
// time so that no document under the large-text threshold holds the window.
//
// A grammar (resource ":/grammars/<name>.grammar.json") is an ordered list
// of rules, each a scope name with either one "match" pattern or a
// "begin"/"end" pair that may span lines; where rules overlap the earlier
// one wins. A theme (":/themes/<light|dark>.theme.json") maps scope names to
// a colour and optional bold/italic.
//
//   GrammarHighlighter h(parent);
//   h.setGrammar("json");                 // "xml", or "" for none
//   h.setTheme("dark");
//   h.setDocument(edit->document());      // highlights in idle time
//   h.highlightVisible(edit->firstVisibleBlock(), 40);   // on show now
//
// After a document, grammar or theme is set, the blocks are highlighted in
// order in slices of a few milliseconds from the event loop; the blocks on
// screen can be done at once beforehand. An edit re-highlights the changed
// blocks at once (and those after them while the open-span state they hand
// on changes); a change of many blocks is left to the idle pass. Lines longer
// than kLongLineChars stay plain, as do documents over kHighlightLimit.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QVector>

class QTextDocument;

namespace orvane {

class GrammarHighlighter : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kHighlightLimit = 2 * 1024 * 1024;
  static constexpr int kLongLineChars = 20000;
  // One idle slice of work, and an edit's share done at once.
  static constexpr int kSliceMs = 8;
  static constexpr int kEditBlocks = 200;

  explicit GrammarHighlighter(QObject* parent = nullptr);

  void setDocument(QTextDocument* document);
  void setGrammar(const QString& name);
  void setTheme(const QString& name);
  // Highlights `count` blocks from `first` now, unless done already.
  void highlightVisible(QTextBlock first, int count);
  // Whether a text of `size` characters gets highlighted.
  static bool highlights(qsizetype size) { return size <= kHighlightLimit; }

 private:
  struct Rule {
    QString scope;
    QRegularExpression match;
    QRegularExpression begin;
    QRegularExpression end;
    bool spans() const { return begin.isValid() && !begin.pattern().isEmpty(); }
  };
  void restart();
  void idleStep();
  // Highlights `block` given the span left open before it; returns the span
  // it leaves open (-1: none).
  int highlight(const QTextBlock& block, int open);
  int openBefore(const QTextBlock& block) const;
  bool done(const QTextBlock& block) const;
  void changed(int from, int removed, int added);
  void paint(QVector<QTextLayout::FormatRange>& ranges, int start, int length, const QString& scope,
             QVector<bool>& taken) const;

  QPointer<QTextDocument> document_;
  QString grammarName_;
  QString themeName_;
  QVector<Rule> rules_;
  QHash<QString, QTextCharFormat> formats_;
  // Blocks done in the current pass carry this in their user state (with
  // the open span in the low bits), so a new pass needs no sweep to clear.
  int pass_ = 0;
  int next_ = 0;  // the idle pass's next block
  int blockCount_ = 0;
  bool applying_ = false;
  QTimer idle_;
};

}  // namespace orvane
