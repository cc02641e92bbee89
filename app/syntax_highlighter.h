// Grammar-driven syntax highlighting for the output pane.
//
// A grammar (resource ":/grammars/<name>.grammar.json") is an ordered list
// of rules, each a scope name with either one "match" pattern or a
// "begin"/"end" pair that may span lines; where rules overlap the earlier
// one wins. A theme (":/themes/<light|dark>.theme.json") maps scope names to
// a colour and optional bold/italic.
//
//   GrammarHighlighter h(edit->document());
//   h.setGrammar("json");          // "xml", or "" for none
//   h.setTheme("dark");
//
// Texts larger than kHighlightLimit characters are left plain: highlighting
// runs over the whole document at once and would stall large outputs.
#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

namespace orvane {

class GrammarHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  static constexpr qsizetype kHighlightLimit = 2 * 1024 * 1024;

  explicit GrammarHighlighter(QTextDocument* document);

  void setGrammar(const QString& name);
  void setTheme(const QString& name);
  QString grammar() const { return grammarName_; }
  // Whether a text of `size` characters gets highlighted.
  static bool highlights(qsizetype size) { return size <= kHighlightLimit; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  struct Rule {
    QString scope;
    QRegularExpression match;
    QRegularExpression begin;
    QRegularExpression end;
    bool spans() const { return begin.isValid() && !begin.pattern().isEmpty(); }
  };
  void paint(int start, int length, const QString& scope, QVector<bool>& done);

  QString grammarName_;
  QVector<Rule> rules_;
  QHash<QString, QTextCharFormat> formats_;
};

}  // namespace orvane
