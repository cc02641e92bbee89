// The JSON tree view of the output pane.
//
// JsonTreeModel is a lazy model over one Value: a node's children are made
// only when the view asks for them (on expansion), so a document of millions
// of nodes opens at once. Columns: key (or [index]), value preview, type.
//
//   JsonTreeModel model(value);
//   QModelIndex root = model.index(0, 0);
//   model.jsonataPath(model.index(1, 0, root))   // "Account.`first name`"
//
// JsonTreeView adds expand/collapse all and, per node, copy value (also
// Ctrl+C), copy JSONata path and "query this node" (emitted as
// queryRequested).
#pragma once

#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "orvane/value.h"

class QTreeView;

namespace orvane {

// The rows that the find bar's filter keeps: those whose key or value
// matches, with their ancestors; below a matching key everything stays.
struct TreeFilter {
  struct Kept {
    int row = 0;           // index in the parent value
    bool matched = false;  // the row's key or value matches
    bool whole = false;    // every row below is kept (its key matched)
    std::vector<Kept> children;
    const Kept* parent = nullptr;
    int position = 0;      // index among the parent's kept rows
  };
  Kept document;
  std::vector<const Kept*> matches;  // in document order, at most kKeptMatches
  qint64 matchCount = 0;
  static constexpr size_t kKeptMatches = 100'000;

  // Runs over `root` (any thread, reading only); null when cancelled.
  static std::shared_ptr<const TreeFilter> build(const Value& root, const QRegularExpression& expression,
                                                 const std::atomic<bool>& cancel);
};

class JsonTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { KeyColumn, ValueColumn, TypeColumn };

  explicit JsonTreeModel(Value root, QObject* parent = nullptr,
                         std::shared_ptr<const TreeFilter> filter = nullptr);
  ~JsonTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const Value& valueAt(const QModelIndex& index) const;
  // The JSONata path that selects the node from the document ("$" for the root).
  QString jsonataPath(const QModelIndex& index) const;
  // Nodes made so far (tests check that nothing is made before it is needed).
  size_t nodesMade() const { return made_; }
  // Rows below row `row` of `parent`, without making its node.
  int childRowCount(const QModelIndex& parent, int row) const;
  const TreeFilter* filter() const { return filter_.get(); }
  QModelIndex indexOf(const TreeFilter::Kept* kept) const;

  // A key as a JSONata path step that selects it again, whatever it holds
  // (the engine's own quoting).
  static QString pathStep(StringView key);
  static QString preview(const Value& value);
  static QString typeName(const Value& value);

 private:
  struct Node;
  Node* nodeAt(const QModelIndex& index) const;
  Node* child(Node* parent, int row) const;
  int shownRows(const Node* node) const;

  std::shared_ptr<const TreeFilter> filter_;
  std::unique_ptr<Node> root_;
  mutable size_t made_ = 0;
};

class JsonTreeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kExpandLimit = 5000;

  explicit JsonTreeView(QWidget* parent = nullptr);
  void setValue(const Value& value);
  JsonTreeModel* model() const { return model_.get(); }
  QTreeView* tree() const { return tree_; }

  // Expands breadth first, at most kExpandLimit nodes; returns how many.
  int expandAll();
  void collapseAll();
  void copyValue(const QModelIndex& index);
  // Where a large value that Copy Value held goes when the copy is done: by
  // then it may be the document's last holder, too big to free on the UI
  // thread (the pane hands it to its worker).
  void setRetire(std::function<void(Value)> retire) { retire_ = std::move(retire); }
  // Texts already held (the output on show) that Copy Value's text may come
  // out as; it then shares one instead of holding a copy.
  void setHeldTexts(std::function<std::vector<QByteArray>()> texts) { heldTexts_ = std::move(texts); }
  // A large value is being written for the clipboard.
  bool copying() const { return copying_ > 0; }
  void copyPath(const QModelIndex& index);

  // Filters the rows (on a pool thread); none: every row again. Ends with
  // filtered().
  void setFilter(const std::optional<QRegularExpression>& expression);
  bool filtering() const { return filterJob_ != nullptr; }
  // Selects the `i`-th matching row, opening its ancestors.
  void selectMatch(qint64 i);

 signals:
  void queryRequested(const QString& path);
  void filtered(qint64 matches);
  void valueChanged();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showMenu(const QPoint& at);

  void showModel(std::unique_ptr<JsonTreeModel> next);

  QTreeView* tree_;
  std::function<void(Value)> retire_;
  std::function<std::vector<QByteArray>()> heldTexts_;
  std::unique_ptr<JsonTreeModel> model_;
  Value value_;
  std::shared_ptr<std::atomic<bool>> filterJob_;
  int copying_ = 0;
};

}  // namespace orvane
