#include "json_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <deque>

#include "utils.h"
#include "values/json.h"
#include "values/text.h"

namespace orvane {

struct JsonTreeModel::Node {
  Value value;
  Node* parent = nullptr;
  int row = 0;
  std::vector<std::unique_ptr<Node>> children;  // slots made on first use
};

namespace {

int childCount(const Value& v) {
  if (v.isArray()) return int(std::min<size_t>(v.asArray().size(), INT_MAX));
  if (v.isObject()) return int(std::min<size_t>(v.asObject().size(), INT_MAX));
  return 0;
}

const Value& childValue(const Value& v, int row) {
  return v.isArray() ? v.asArray()[size_t(row)] : v.asObject().at(size_t(row)).value;
}

bool isPlainName(StringView key) {
  if (key.empty()) return false;
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (!letter(key[0])) return false;
  for (char16_t c : key) {
    if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
  }
  static const StringView reserved[] = {u"and", u"or", u"in", u"true", u"false", u"null", u"function"};
  for (StringView word : reserved) {
    if (key == word) return false;
  }
  return true;
}

// A key as shown in its row: line breaks, tabs and other control
// characters as their JSON escapes, so every row stays one line.
QString keyText(StringView key) {
  QString text;
  text.reserve(qsizetype(key.size()));
  for (char16_t c : key) {
    if (c >= 0x20) {
      text += QChar(c);
    } else if (c == u'\n') {
      text += "\\n";
    } else if (c == u'\t') {
      text += "\\t";
    } else if (c == u'\r') {
      text += "\\r";
    } else {
      text += QString("\\u%1").arg(int(c), 4, 16, QChar('0'));
    }
  }
  return text;
}

}  // namespace

JsonTreeModel::JsonTreeModel(Value root, QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {
  // An invisible holder whose only child is the document itself.
  auto document = std::make_unique<Node>();
  document->value = std::move(root);
  document->parent = root_.get();
  root_->children.push_back(std::move(document));
  made_ = 1;
}

JsonTreeModel::~JsonTreeModel() = default;

JsonTreeModel::Node* JsonTreeModel::nodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

JsonTreeModel::Node* JsonTreeModel::child(Node* parent, int row) const {
  if (parent == root_.get()) return parent->children[0].get();
  if (parent->children.empty()) parent->children.resize(size_t(childCount(parent->value)));
  auto& slot = parent->children[size_t(row)];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->value = childValue(parent->value, row);
    slot->parent = parent;
    slot->row = row;
    ++made_;
  }
  return slot.get();
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column > TypeColumn || row >= rowCount(parent)) return {};
  return createIndex(row, column, child(nodeAt(parent), row));
}

QModelIndex JsonTreeModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  Node* parent = nodeAt(index)->parent;
  if (!parent || parent == root_.get()) return {};
  return createIndex(parent->row, 0, parent);
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  Node* node = nodeAt(parent);
  return node == root_.get() ? 1 : childCount(node->value);
}

int JsonTreeModel::columnCount(const QModelIndex&) const { return 3; }

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

const Value& JsonTreeModel::valueAt(const QModelIndex& index) const {
  static const Value none;
  return index.isValid() ? nodeAt(index)->value : none;
}

QString JsonTreeModel::pathStep(StringView key) {
  QString text = Utils::toQString(key);
  if (isPlainName(key)) return text;
  // A backtick cannot appear inside a backticked name.
  if (text.contains('`')) {
    return "$lookup($, " + QString::fromStdString(writeJson(Value::string(key), JsonStyle::Compact)) + ")";
  }
  return "`" + text + "`";
}

QString JsonTreeModel::typeName(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Boolean: return "boolean";
    case ValueKind::Integer:
    case ValueKind::Real: return "number";
    case ValueKind::String: return "string";
    case ValueKind::Array: return "array";
    case ValueKind::Object: return "object";
    case ValueKind::Function: return "function";
    case ValueKind::Regex: return "regex";
    case ValueKind::Undefined: break;
  }
  return "undefined";
}

QString JsonTreeModel::preview(const Value& v) {
  constexpr int kLimit = 200;
  switch (v.kind()) {
    case ValueKind::Array: {
      size_t n = v.asArray().size();
      return QString("[ %1 %2 ]").arg(n).arg(n == 1 ? "item" : "items");
    }
    case ValueKind::Object: {
      size_t n = v.asObject().size();
      return QString("{ %1 %2 }").arg(n).arg(n == 1 ? "key" : "keys");
    }
    case ValueKind::String: {
      // The string as JSON writes it (quotes, escapes for line breaks and
      // the like), cut after kLimit code units but never inside a pair.
      StringView text = v.asString();
      size_t cut = text.size() > size_t(kLimit) ? size_t(kLimit) : text.size();
      if (cut < text.size() && cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] < 0xDC00) --cut;
      QString s = QString::fromStdString(writeJson(Value::string(text.substr(0, cut)), JsonStyle::Compact));
      if (cut < text.size()) s.insert(s.size() - 1, QChar(0x2026));
      return s;
    }
    case ValueKind::Function:
    case ValueKind::Regex:
      return Utils::toQString(v.asHeap()->toString());
    default:
      return QString::fromStdString(writeJson(v, JsonStyle::Compact));
  }
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  Node* node = nodeAt(index);
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case KeyColumn: {
        Node* parent = node->parent;
        if (parent == root_.get()) return QString("$");
        if (parent->value.isArray()) return QString("[%1]").arg(node->row);
        return keyText(parent->value.asObject().at(size_t(node->row)).key.view());
      }
      case ValueColumn: return preview(node->value);
      case TypeColumn: return typeName(node->value);
    }
  }
  // A tip renders what looks like markup; keys come from the document.
  if (role == Qt::ToolTipRole && index.column() == KeyColumn) {
    return Qt::convertFromPlainText(jsonataPath(index), Qt::WhiteSpacePre);
  }
  return {};
}

QVariant JsonTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* names[] = {"Key", "Value", "Type"};
  return section >= 0 && section < 3 ? QString(names[section]) : QVariant();
}

QString JsonTreeModel::jsonataPath(const QModelIndex& index) const {
  std::vector<const Node*> chain;
  for (const Node* n = nodeAt(index); n && n->parent && n->parent != root_.get(); n = n->parent) {
    chain.push_back(n);
  }
  QString path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Node* n = *it;
    if (n->parent->value.isArray()) {
      path += (path.isEmpty() ? "$" : "") + QString("[%1]").arg(n->row);
    } else {
      if (!path.isEmpty()) path += ".";
      path += pathStep(n->parent->value.asObject().at(size_t(n->row)).key.view());
    }
  }
  return path.isEmpty() ? "$" : path;
}

JsonTreeView::JsonTreeView(QWidget* parent) : QWidget(parent), tree_(new QTreeView(this)) {
  setObjectName("jsonTreeView");
  // The bar above the tree sits on the tree's own background, not on the
  // window's (black in the dark theme).
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 4, 8, 0);
  auto* expand = new QPushButton("Expand All", this);
  auto* collapse = new QPushButton("Collapse All", this);
  expand->setObjectName("treeExpandAll");
  collapse->setObjectName("treeCollapseAll");
  for (QPushButton* b : {expand, collapse}) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    bar->addWidget(b);
  }
  bar->addStretch(1);
  layout->addLayout(bar);
  layout->addWidget(tree_, 1);
  tree_->setObjectName("jsonTree");
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setFrameShape(QFrame::NoFrame);
  connect(expand, &QPushButton::clicked, this, [this] { expandAll(); });
  connect(collapse, &QPushButton::clicked, this, &JsonTreeView::collapseAll);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &JsonTreeView::showMenu);
  tree_->installEventFilter(this);
}

bool JsonTreeView::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+C on a row copies its value, as the menu's first entry does (the
  // view's own copy would take the preview text).
  if (watched == tree_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    copyValue(tree_->currentIndex());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void JsonTreeView::setValue(const Value& value) {
  auto next = std::make_unique<JsonTreeModel>(value);
  tree_->setModel(next.get());
  model_ = std::move(next);
  tree_->header()->setSectionResizeMode(JsonTreeModel::KeyColumn, QHeaderView::Interactive);
  tree_->header()->resizeSection(JsonTreeModel::KeyColumn, 220);
  tree_->header()->setSectionResizeMode(JsonTreeModel::ValueColumn, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(JsonTreeModel::TypeColumn, QHeaderView::Fixed);
  tree_->header()->resizeSection(JsonTreeModel::TypeColumn, 70);
  tree_->header()->setStretchLastSection(false);
  tree_->expand(model_->index(0, 0));
}

int JsonTreeView::expandAll() {
  if (!model_) return 0;
  // Breadth first over containers only: leaves need no expanding, and
  // skipping them keeps a long array of numbers from being made node by
  // node. A container left over once the limit is reached says so.
  int expanded = 0;
  bool truncated = false;
  std::deque<QModelIndex> queue;
  if (model_->hasChildren(model_->index(0, 0))) queue.push_back(model_->index(0, 0));
  while (!queue.empty()) {
    QModelIndex at = queue.front();
    queue.pop_front();
    tree_->expand(at);
    ++expanded;
    const Value& v = model_->valueAt(at);
    const int rows = truncated ? 0 : model_->rowCount(at);
    for (int r = 0; r < rows; ++r) {
      if (childCount(childValue(v, r)) == 0) continue;
      if (expanded + int(queue.size()) >= kExpandLimit) {
        truncated = true;
        break;
      }
      queue.push_back(model_->index(r, 0, at));
    }
  }
  if (truncated) {
    Utils::overlayInfoMessage(QString("Expanded the first %1 nodes").arg(kExpandLimit));
  }
  return expanded;
}

void JsonTreeView::collapseAll() {
  tree_->collapseAll();
  if (model_) tree_->expand(model_->index(0, 0));
}

void JsonTreeView::copyValue(const QModelIndex& index) {
  if (!model_ || !index.isValid()) return;
  const Value& v = model_->valueAt(index);
  QString text = v.isString() ? Utils::toQString(v.asString())
                              : QString::fromStdString(writeJson(v, JsonStyle::Pretty));
  QApplication::clipboard()->setText(text);
  Utils::overlayInfoMessage("Copied");
}

void JsonTreeView::copyPath(const QModelIndex& index) {
  if (!model_ || !index.isValid()) return;
  QApplication::clipboard()->setText(model_->jsonataPath(index));
  Utils::overlayInfoMessage("Copied");
}

void JsonTreeView::showMenu(const QPoint& at) {
  QModelIndex index = tree_->indexAt(at);
  if (!index.isValid()) return;
  index = index.siblingAtColumn(0);
  QMenu menu(this);
  menu.addAction("Copy Value", this, [this, index] { copyValue(index); });
  menu.addAction("Copy JSONata Path", this, [this, index] { copyPath(index); });
  menu.addAction("Query This Node", this,
                 [this, index] { emit queryRequested(model_->jsonataPath(index)); });
  menu.exec(tree_->viewport()->mapToGlobal(at));
}

}  // namespace orvane
