/*
 * Colours a QTextDocument by writing format ranges into its block layouts, with rules and colours
 * read from resources. Setting a document, grammar or theme starts a new pass; a zero-interval
 * timer then walks the blocks in order, while edits and highlightVisible colour their blocks
 * straight away. These routes meet in highlight, which takes the rule left open by the block above
 * and stores its own result in the block's user state, where the next block finds it.
 */
#include "grammar_highlighter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

namespace orvane {
namespace {

QJsonObject readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// A block's user state: the pass that did it above the low byte, the open
// span plus one in it.
constexpr int kSpanBits = 8;
// Pass 3 with rule 2 open gives 3 * 256 + 3 = 771; openBefore takes the low byte, 3, and subtracts
// one to get rule 2 back. Nothing open is stored as 0.
int stateFor(int pass, int open) { return (pass << kSpanBits) | (open + 1); }

}  // namespace

GrammarHighlighter::GrammarHighlighter(QObject* parent) : QObject(parent) {
  idle_.setSingleShot(true);
  idle_.setInterval(0);
  connect(&idle_, &QTimer::timeout, this, &GrammarHighlighter::idleStep);
  setTheme("light");
}

void GrammarHighlighter::setDocument(QTextDocument* document) {
  if (document_) document_->disconnect(this);
  document_ = document;
  if (document_) {
    connect(document_, &QTextDocument::contentsChange, this, &GrammarHighlighter::changed);
  }
  restart();
}

void GrammarHighlighter::setGrammar(const QString& name) {
  if (name == grammarName_) return;
  grammarName_ = name;
  rules_.clear();
  if (!name.isEmpty()) {
    // A resource that can't be read leaves no rules; the new pass then clears the old colours, as
    // an empty name does.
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
  restart();
}

void GrammarHighlighter::setTheme(const QString& name) {
  if (name == themeName_) return;
  themeName_ = name;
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
  restart();
}

void GrammarHighlighter::restart() {
  // 22 bits of pass above 8 bits of span keep the state non-negative, apart from the -1 Qt gives a
  // block with no state. Moving the number on makes the blocks of the last pass count as not done.
  pass_ = (pass_ + 1) & 0x3FFFFF;
  if (pass_ == 0) pass_ = 1;
  next_ = 0;
  blockCount_ = document_ ? document_->blockCount() : 0;
  if (document_ && highlights(document_->characterCount())) {
    idle_.start();
  } else {
    idle_.stop();
  }
}

bool GrammarHighlighter::done(const QTextBlock& block) const {
  return block.userState() >= 0 && (block.userState() >> kSpanBits) == pass_;
}

// Answers -1 also when the block above is not done in this pass, so a block coloured early may be
// treated as outside a span. The idle pass settles that, since it does not skip blocks already
// done.
int GrammarHighlighter::openBefore(const QTextBlock& block) const {
  QTextBlock previous = block.previous();
  if (!previous.isValid() || !done(previous)) return -1;
  return (previous.userState() & ((1 << kSpanBits) - 1)) - 1;
}

void GrammarHighlighter::idleStep() {
  if (!document_ || !highlights(document_->characterCount())) return;
  QElapsedTimer clock;
  clock.start();
  QTextBlock block = document_->findBlockByNumber(next_);
  int open = openBefore(block);
  while (block.isValid()) {
    open = highlight(block, open);
    block = block.next();
    ++next_;
    // The clock is read once in 64 blocks, so a slice can run somewhat past kSliceMs.
    if ((next_ & 63) == 0 && clock.elapsed() >= kSliceMs) break;
  }
  blockCount_ = document_->blockCount();
  if (block.isValid()) idle_.start();
}

void GrammarHighlighter::highlightVisible(QTextBlock first, int count) {
  if (!document_ || first.document() != document_ || !highlights(document_->characterCount())) return;
  for (int i = 0; i < count && first.isValid(); ++i, first = first.next()) {
    if (!done(first)) highlight(first, openBefore(first));
  }
}

void GrammarHighlighter::changed(int from, int removed, int added) {
  if (applying_ || !document_ || (removed == 0 && added == 0)) return;
  const int count = document_->blockCount();
  QTextBlock block = document_->findBlock(from);
  QTextBlock last = document_->findBlock(from + added);
  if (!last.isValid()) last = document_->lastBlock();
  // With next_ at 500, three lines added at block 10 move it to 503; 100 lines removed from block
  // 450 on would give 400, so it is held at 450.
  const int first = block.blockNumber();
  // Blocks the idle pass has passed shift with the edit.
  if (first < next_) next_ = std::max(first, next_ + count - blockCount_);
  blockCount_ = count;
  if (!highlights(document_->characterCount())) return;
  if (last.blockNumber() - first > kEditBlocks) {
    // Too many to do at once: the idle pass takes them from the first.
    next_ = std::min(next_, first);
    idle_.start();
    return;
  }
  int open = openBefore(block);
  for (int done = 0; block.isValid(); block = block.next(), ++done) {
    // A block not done in this pass counts as -1, which no new state equals, so the loop runs on
    // through such blocks until the text ends or kEditBlocks hands the rest to the idle pass.
    const int before = this->done(block) ? block.userState() : -1;
    open = highlight(block, open);
    // Past the edit, going on only while the span handed on changes.
    if (block.blockNumber() >= last.blockNumber() && block.userState() == before) break;
    if (done > kEditBlocks) {
      next_ = std::min(next_, block.blockNumber() + 1);
      idle_.start();
      break;
    }
  }
}

void GrammarHighlighter::paint(QVector<QTextLayout::FormatRange>& ranges, int start, int length,
                               const QString& scope, QVector<bool>& taken) const {
  // A range is painted whole or not at all: one character already taken refuses it. Characters are
  // taken even when the theme has no format for the scope, so later rules still can't colour them.
  for (int i = start; i < start + length; ++i) {
    if (taken[i]) return;
  }
  if (auto it = formats_.find(scope); it != formats_.end()) ranges.push_back({start, length, *it});
  for (int i = start; i < start + length; ++i) taken[i] = true;
}

int GrammarHighlighter::highlight(const QTextBlock& block, int open) {
  const QString text = block.text();
  QVector<QTextLayout::FormatRange> ranges;
  int leftOpen = -1;
  if (!rules_.isEmpty() && text.size() <= kLongLineChars) {
    QVector<bool> taken(text.size(), false);
    int from = 0;
    bool closed = true;
    // A spanning rule left open by the previous line continues here.
    if (open >= 0 && open < rules_.size()) {
      const Rule& rule = rules_[open];
      // If the end match finishes at 6, characters 0 to 5 get the open rule's scope and the rules
      // below start from 6. Without an end the whole line is painted and those rules are skipped.
      QRegularExpressionMatch end = rule.end.match(text);
      int stop = end.hasMatch() ? end.capturedEnd() : int(text.size());
      paint(ranges, 0, stop, rule.scope, taken);
      if (!end.hasMatch()) {
        leftOpen = open;
        closed = false;
      }
      from = stop;
    }
    for (int r = 0; closed && r < rules_.size(); ++r) {
      const Rule& rule = rules_[r];
      if (rule.spans()) {
        int at = from;
        while (at < text.size()) {
          QRegularExpressionMatch begin = rule.begin.match(text, at);
          if (!begin.hasMatch()) break;
          QRegularExpressionMatch end = rule.end.match(text, begin.capturedEnd());
          int stop = end.hasMatch() ? end.capturedEnd() : int(text.size());
          if (!taken[begin.capturedStart()]) {
            paint(ranges, begin.capturedStart(), stop - begin.capturedStart(), rule.scope, taken);
            if (!end.hasMatch()) leftOpen = r;
          }
          at = std::max(stop, at + 1);
        }
        continue;
      }
      auto matches = rule.match.globalMatch(text, from);
      while (matches.hasNext()) {
        QRegularExpressionMatch m = matches.next();
        if (m.capturedLength() > 0) paint(ranges, m.capturedStart(), m.capturedLength(), rule.scope, taken);
      }
    }
  }
  QTextBlock target = block;
  target.setUserState(stateFor(pass_, leftOpen));
  QTextLayout* layout = block.layout();
  // Equal formats are left alone, which spares the layout and repaint when a block comes out as
  // before.
  if (layout && layout->formats() != ranges) {
    layout->setFormats(ranges);
    // markContentsDirty makes the document emit contentsChange; the flag stops changed from taking
    // that for an edit and highlighting again.
    applying_ = true;
    document_->markContentsDirty(block.position(), block.length());
    applying_ = false;
  }
  return leftOpen;
}

}  // namespace orvane
