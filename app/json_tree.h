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
#include <QWidget>
#include <memory>
#include <vector>

#include "values/value.h"

class QTreeView;

namespace orvane {

class JsonTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { KeyColumn, ValueColumn, TypeColumn };

  explicit JsonTreeModel(Value root, QObject* parent = nullptr);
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

  // A key as a JSONata path step: backticks unless it is a plain name;
  // $lookup for a key that holds a backtick itself.
  static QString pathStep(StringView key);
  static QString preview(const Value& value);
  static QString typeName(const Value& value);

 private:
  struct Node;
  Node* nodeAt(const QModelIndex& index) const;
  Node* child(Node* parent, int row) const;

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
  void copyPath(const QModelIndex& index);

 signals:
  void queryRequested(const QString& path);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showMenu(const QPoint& at);

  QTreeView* tree_;
  std::unique_ptr<JsonTreeModel> model_;
};

}  // namespace orvane
