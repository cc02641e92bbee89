/*
 * Offers completions for the word left of the cursor in a query field. complete() has contextAt
 * split the text into a prefix and the path before it; after a "$" it offers variables and
 * functions at once, otherwise keysAt walks the document on a pool thread and the keys come back
 * to the UI thread. show() fills the model and places the popup, and the entry chosen there goes
 * to insert(), which relies on the context that show() stored.
 */
#include "query_completer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QThreadPool>
#include <set>

#include "orvane/path_text.h"
#include "utils.h"

namespace orvane {
namespace {

constexpr int kInsertRole = Qt::UserRole + 1;

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// The index just before the step that ends before `end` (a name, a
// backticked name, each with any [..] after it), and the step's name; -1
// when there is none.
int stepBefore(const QString& q, int end, QString* name) {
  int at = end;
  // Brackets are skipped from the right, counting depth so that nested ones stay together: in
  // "Order[a[0]]" the scan goes back to the first "[". The outer loop takes several groups in a
  // row, as in "Order[0][1]".
  while (at > 0 && q[at - 1] == ']') {  // predicates and indexes
    int depth = 0;
    do {
      --at;
      if (q[at] == ']') ++depth;
      else if (q[at] == '[') --depth;
    } while (at > 0 && depth > 0);
    if (depth != 0) return -1;
  }
  if (at > 0 && q[at - 1] == '`') {
    int open = q.lastIndexOf('`', at - 2);
    if (open < 0) return -1;
    *name = q.mid(open + 1, at - open - 2);
    return open;
  }
  int start = at;
  while (start > 0 && isNameChar(q[start - 1])) --start;
  if (start == at || q[start].isDigit()) return -1;
  if (start > 0 && q[start - 1] == '$') return -1;  // a variable, not a key
  *name = q.mid(start, at - start);
  return start;
}

}  // namespace

// Works leftwards from the cursor. For "Account.Order[0].Pr" with the cursor at 19 the prefix is
// "Pr"; stepBefore finds "Order" at 8 and then "Account" at 0, each put in front, so the path is
// Account, Order.
QueryCompleter::Context QueryCompleter::contextAt(const QString& query, int cursor) {
  Context context;
  cursor = std::clamp(cursor, 0, int(query.size()));
  int start = cursor;
  while (start > 0 && isNameChar(query[start - 1])) --start;
  if (start > 0 && query[start - 1] == '$') {
    context.kind = Context::dollar;
    // The prefix takes in the "$" because the entries offered start with it too: "$su" matches
    // "$sum(".
    context.prefix = query.mid(start - 1, cursor - start + 1);
    return context;
  }
  context.prefix = query.mid(start, cursor - start);
  int at = start;
  while (at > 0 && query[at - 1] == '.') {
    context.afterDot = true;
    QString name;
    int step = stepBefore(query, at - 1, &name);
    if (step < 0) break;
    context.path.prepend(name);
    at = step;
  }
  return context;
}

QStringList QueryCompleter::keysAt(const Value& root, const QStringList& path) {
  // The pointers lead into root's own tree, so root has to stay alive and unchanged for the whole
  // call.
  std::vector<const Value*> level{&root};
  auto lookThrough = [](std::vector<const Value*> values) {
    // Arrays give their items, as a path step does.
    std::vector<const Value*> out;
    // values grows while it is walked, as nested arrays are appended for a later turn; that is why
    // it is indexed, not iterated, and passed by value.
    for (size_t i = 0; i < values.size() && out.size() < kValuesPerStep; ++i) {
      const Value* v = values[i];
      if (v->isArray()) {
        for (const Value& item : v->asArray()) {
          if (item.isArray()) values.push_back(&item);
          else out.push_back(&item);
          // Nested arrays add nothing to out when they are found, so values needs a limit of its
          // own to bound the work.
          if (out.size() >= kValuesPerStep || values.size() > 4 * kValuesPerStep) break;
        }
      } else {
        out.push_back(v);
      }
    }
    return out;
  };
  level = lookThrough(level);
  for (const QString& step : path) {
    const String key = Utils::toString(step);
    std::vector<const Value*> next;
    for (const Value* v : level) {
      if (!v->isObject()) continue;
      if (const Value* member = v->asObject().find(key)) next.push_back(member);
      if (next.size() >= kValuesPerStep) break;
    }
    level = lookThrough(std::move(next));
  }
  QStringList keys;
  std::set<QString> seen;
  for (const Value* v : level) {
    if (!v->isObject()) continue;
    for (const auto& member : v->asObject()) {
      QString key = Utils::toQString(member.key.view());
      // Keys keep the order of their first appearance: objects with a, b and then b, c give a, b,
      // c.
      if (seen.insert(key).second) keys << key;
      if (keys.size() >= kMaxKeys) return keys;
    }
  }
  return keys;
}

const QStringList& QueryCompleter::functions() {
  static const QStringList list = {
      "$abs(number)", "$append(array1, array2)", "$assert(condition, message)", "$average(array)",
      "$boolean(arg)", "$ceil(number)", "$contains(str, pattern)", "$count(array)", "$distinct(array)",
      "$each(object, function)", "$error(message)", "$exists(arg)", "$filter(array, function)",
      "$flatten(array)", "$floor(number)", "$formatBase(number, radix)",
      "$formatInteger(number, picture)", "$formatNumber(number, picture, options)",
      "$fromMillis(number, picture, timezone)", "$join(array, separator)", "$keys(object)",
      "$length(str)", "$lookup(object, key)", "$lowercase(str)", "$map(array, function)",
      "$match(str, pattern, limit)", "$max(array)", "$merge(array)", "$millis()", "$min(array)",
      "$not(arg)", "$now(picture, timezone)", "$number(arg)", "$pad(str, width, char)",
      "$parseInteger(string, picture)", "$power(base, exponent)", "$random()",
      "$reduce(array, function, init)", "$replace(str, pattern, replacement, limit)",
      "$reverse(array)", "$round(number, precision)", "$shuffle(array)", "$sift(object, function)",
      "$single(array, function)", "$sort(array, function)", "$split(str, separator, limit)",
      "$spread(object)", "$sqrt(number)", "$string(arg, prettify)", "$substring(str, start, length)",
      "$substringAfter(str, chars)", "$substringBefore(str, chars)", "$sum(array)",
      "$toMillis(timestamp, picture)", "$trim(str)", "$type(value)", "$uppercase(str)",
      "$values(object)", "$zip(array1, ...)",
  };
  return list;
}

// A text search, not a parse: "$x := 1; function($a, $b)" gives $x, $a, $b. Assigned names come
// first, then parameters, each name once.
QStringList QueryCompleter::variablesIn(const QString& text) {
  static const QRegularExpression bound(R"(\$(\w+)\s*:=)");
  static const QRegularExpression lambda(R"(function\s*\(([^)]*)\))");
  static const QRegularExpression parameter(R"(\$(\w+))");
  QStringList names;
  auto add = [&](const QString& name) {
    if (!names.contains("$" + name)) names << "$" + name;
  };
  for (auto it = bound.globalMatch(text); it.hasNext();) add(it.next().captured(1));
  for (auto it = lambda.globalMatch(text); it.hasNext();) {
    const QString params = it.next().captured(1);
    for (auto p = parameter.globalMatch(params); p.hasNext();) add(p.next().captured(1));
  }
  return names;
}

QueryCompleter::QueryCompleter(QLineEdit* field, std::function<Value()> document)
    : QObject(field), field_(field), document_(std::move(document)) {
  model_ = new QStandardItemModel(this);
  completer_ = new QCompleter(model_, this);
  // The completer is attached with setWidget, not with QLineEdit::setCompleter, which would
  // replace the field's whole text with the chosen entry.
  completer_->setWidget(field_);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setFilterMode(Qt::MatchStartsWith);
  completer_->setCompletionRole(kInsertRole);
  completer_->popup()->setObjectName("queryCompletions");
  connect(completer_, QOverload<const QModelIndex&>::of(&QCompleter::activated), this,
          [this](const QModelIndex& index) { insert(index.data(kInsertRole).toString()); });
  // Typing on with the list open narrows it; typing after a "." opens it.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    const int cursor = field_->cursorPosition();
    const QString text = field_->text();
    // textEdited reports typing only; the setText in insert() does not emit it, so inserting an
    // entry does not reopen the list.
    if (popupVisible() || (cursor > 0 && text[cursor - 1] == '.')) complete();
  });
}

QueryCompleter::~QueryCompleter() = default;

bool QueryCompleter::popupVisible() const { return completer_->popup()->isVisible(); }

void QueryCompleter::complete() {
  const QString text = field_->text();
  const int cursor = field_->cursorPosition();
  Context context = contextAt(text, cursor);
  if (context.kind == Context::dollar) {
    QStringList offered = variablesIn(text.left(cursor));
    offered << functions();
    return show(context, offered);
  }
  // A fresh pointer marks this request as the latest; the comparison in the callback drops keys
  // that arrive for an older one.
  auto request = std::make_shared<bool>(true);
  request_ = request;
  auto root = std::make_shared<Value>(document_ ? document_() : Value());
  if (root->isUndefined()) return show(context, {});
  // The completer may be destroyed while the pool works. self is tested on the UI thread, and the
  // call is aimed at the application object because that does not go away with the field.
  QPointer<QueryCompleter> self(this);
  const QStringList path = context.path;
  QThreadPool::globalInstance()->start([self, request, root, path, context] {
    QStringList keys = keysAt(*root, path);
    // The document copy is let go on the UI thread, with its other holders.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, request, root, keys, context] {
      if (self && self->request_ == request) self->show(context, keys);
    });
  });
}

void QueryCompleter::show(const Context& context, const QStringList& entries) {
  context_ = context;
  model_->clear();
  for (const QString& entry : entries) {
    // Shown with the argument list; matched and inserted by name, with
    // the opening parenthesis for a function.
    auto* item = new QStandardItem(entry);
    // Only "$" entries are cut at a parenthesis; a key may contain one of its own.
    const int paren = context.kind == Context::dollar ? int(entry.indexOf('(')) : -1;
    item->setData(paren < 0 ? entry : entry.left(paren + 1), kInsertRole);
    model_->appendRow(item);
  }
  completer_->setCompletionPrefix(context.prefix);
  emit offeredChanged();
  if (completer_->completionCount() == 0) {
    completer_->popup()->hide();
    return;
  }
  // Under the field, from the word being completed.
  const int left = field_->fontMetrics().horizontalAdvance(field_->text().left(field_->cursorPosition() -
                                                                             int(context.prefix.size())));
  // The left edge is held back so that 260 pixels fit within the field: at width 400 a word at 300
  // opens at 140. A field narrower than 260 gives 0.
  QRect at(std::min(left, std::max(0, field_->width() - 260)), 0, 0, field_->height());
  at.setWidth(std::max(260, completer_->popup()->sizeHintForColumn(0) + 24));
  completer_->complete(at);
}

// Replaces the prefix before the cursor and keeps what follows it. In "1+$su" with the cursor at
// 5, choosing "$sum(" starts at 2, gives "1+$sum(" and leaves the cursor at 7, ready for the
// argument.
void QueryCompleter::insert(const QString& completion) {
  QString text = field_->text();
  const int cursor = field_->cursorPosition();
  const int start = cursor - int(context_.prefix.size());
  QString word = completion;
  if (context_.kind == Context::keys) {
    word = Utils::toQString(jsonataPathStep(Utils::toString(completion)));
  }
  text.replace(start, cursor - start, word);
  field_->setText(text);
  field_->setCursorPosition(start + int(word.size()));
}

// Steps the completer's current row through its matches, so the list holds what fits the prefix,
// and the current row is left on the last one.
QStringList QueryCompleter::offered() const {
  QStringList list;
  for (int i = 0; i < completer_->completionCount(); ++i) {
    completer_->setCurrentRow(i);
    list << completer_->currentIndex().data(Qt::DisplayRole).toString();
  }
  return list;
}

}  // namespace orvane
