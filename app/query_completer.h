// Completions for the query field: Ctrl+Space, and typing after a ".",
// offer the keys found at the path before the cursor in the input document,
// the built-in functions with their argument lists, and the variables bound
// earlier in the expression.
//
//   QueryCompleter* completer = new QueryCompleter(queryField, [pane] { return pane->decodedInput(); });
//   completer->complete();            // the list for the cursor, in a popup
//   QueryCompleter::contextAt("Account.Order[0].Pr", 19)
//       // {prefix "Pr", path {"Account", "Order"}, keys}
//
// Keys are gathered on a pool thread, reading the document only, and are
// capped: at most kValuesPerStep values are looked at per path step and
// kMaxKeys keys kept, so a 100 MB document answers at once.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "orvane/value.h"

class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace orvane {

class QueryCompleter : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kValuesPerStep = 10'000;
  static constexpr int kMaxKeys = 500;

  struct Context {
    enum Kind { keys, dollar } kind = keys;
    QString prefix;     // what is typed of the word at the cursor
    QStringList path;   // the steps before it (keys only)
    bool afterDot = false;
  };
  // What the text before `cursor` asks for.
  static Context contextAt(const QString& query, int cursor);
  // The keys at `path` below `root` (arrays are looked through), in first-
  // seen order. Any thread; reads only.
  static QStringList keysAt(const Value& root, const QStringList& path);
  // "$name" followed by its arguments, for every built-in function.
  static const QStringList& functions();
  // "$name" of each variable bound (":=" or a lambda parameter) in `text`.
  static QStringList variablesIn(const QString& text);

  QueryCompleter(QLineEdit* field, std::function<Value()> document);
  ~QueryCompleter() override;

  void complete();
  bool popupVisible() const;
  QCompleter* completer() const { return completer_; }
  // Entries on offer (display texts), for tests.
  QStringList offered() const;

 signals:
  void offeredChanged();

 private:
  void show(const Context& context, const QStringList& keys);
  void insert(const QString& completion);

  QLineEdit* field_;
  std::function<Value()> document_;
  QCompleter* completer_;
  QStandardItemModel* model_;
  Context context_;
  std::shared_ptr<bool> request_;
};

}  // namespace orvane
