/*
 * Loads an ordered rule list and a scope-to-format table from JSON resources, then colours a
 * document one line at a time. setGrammar and setTheme each replace one of the two tables and may
 * be called in either order. highlightBlock carries the index of a rule still open at the end of a
 * line in the block state, and hands its matches to paint, which settles overlaps through a
 * per-character done array.
 */
#include "syntax_highlighter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

namespace orvane {
namespace {

QJsonObject readResource(const QString& path) {
  QFile file(path);
  // A resource that cannot be opened or parsed yields an empty object, so the caller ends up with
  // no rules or no formats.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

GrammarHighlighter::GrammarHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  setTheme("light");
}

void GrammarHighlighter::setGrammar(const QString& name) {
  if (name == grammarName_) return;
  grammarName_ = name;
  rules_.clear();
  if (!name.isEmpty()) {
    QJsonObject grammar = readResource(":/grammars/" + name + ".grammar.json");
    for (const QJsonValue& entry : grammar.value("rules").toArray()) {
      QJsonObject o = entry.toObject();
      Rule rule;
      rule.scope = o.value("scope").toString();
      if (o.contains("match")) rule.match = QRegularExpression(o.value("match").toString());
      if (o.contains("begin")) {
        rule.begin = QRegularExpression(o.value("begin").toString());
        rule.end = QRegularExpression(o.value("end").toString());
      }
      rules_.push_back(rule);
    }
  }
  // Runs for an empty grammar too: with no rules highlightBlock sets no format, which removes the
  // old colours.
  if (document() && highlights(document()->characterCount())) rehighlight();
}

void GrammarHighlighter::setTheme(const QString& name) {
  formats_.clear();
  QJsonObject scopes = readResource(":/themes/" + name + ".theme.json").value("scopes").toObject();
  for (auto it = scopes.begin(); it != scopes.end(); ++it) {
    QJsonObject s = it.value().toObject();
    QTextCharFormat format;
    format.setForeground(QColor(s.value("color").toString()));
    if (s.value("bold").toBool()) format.setFontWeight(QFont::Bold);
    if (s.value("italic").toBool()) format.setFontItalic(true);
    formats_.insert(it.key(), format);
  }
  if (document() && !rules_.isEmpty() && highlights(document()->characterCount())) rehighlight();
}

// All or nothing: a match on columns 3 to 7 is dropped whole if column 5 is already done.
// Characters are marked even when the theme has no format for the scope, so later rules still
// cannot colour them.
void GrammarHighlighter::paint(int start, int length, const QString& scope, QVector<bool>& done) {
  for (int i = start; i < start + length; ++i) {
    if (done[i]) return;
  }
  if (auto it = formats_.find(scope); it != formats_.end()) setFormat(start, length, *it);
  for (int i = start; i < start + length; ++i) done[i] = true;
}

void GrammarHighlighter::highlightBlock(const QString& text) {
  setCurrentBlockState(-1);
  if (rules_.isEmpty() || !highlights(document()->characterCount())) return;
  QVector<bool> done(text.size(), false);
  int from = 0;
  // A spanning rule left open by the previous line continues here.
  int open = previousBlockState();
  if (open >= 0 && open < rules_.size()) {
    const Rule& rule = rules_[open];
    QRegularExpressionMatch end = rule.end.match(text);
    int stop = end.hasMatch() ? end.capturedEnd() : int(text.size());
    paint(0, stop, rule.scope, done);
    if (!end.hasMatch()) {
      setCurrentBlockState(open);
      return;
    }
    from = stop;
  }
  for (int r = 0; r < rules_.size(); ++r) {
    const Rule& rule = rules_[r];
    if (rule.spans()) {
      int at = from;
      while (at < text.size()) {
        QRegularExpressionMatch begin = rule.begin.match(text, at);
        if (!begin.hasMatch()) break;
        QRegularExpressionMatch end = rule.end.match(text, begin.capturedEnd());
        int stop = end.hasMatch() ? end.capturedEnd() : int(text.size());
        if (!done[begin.capturedStart()]) {
          paint(begin.capturedStart(), stop - begin.capturedStart(), rule.scope, done);
          if (!end.hasMatch()) setCurrentBlockState(r);
        }
        at = stop;
      }
      continue;
    }
    auto matches = rule.match.globalMatch(text, from);
    while (matches.hasNext()) {
      QRegularExpressionMatch m = matches.next();
      if (m.capturedLength() > 0) paint(m.capturedStart(), m.capturedLength(), rule.scope, done);
    }
  }
}

}  // namespace orvane
