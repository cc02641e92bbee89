#include "json_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <deque>

#include "orvane/path_text.h"
#include "text_search.h"
#include "render_bytes.h"
#include "utils.h"
#include "orvane/json.h"
#include "orvane/text.h"

namespace orvane {

struct JsonTreeModel::Node {
  Value value;
  Node* parent = nullptr;
  int row = 0;       // index in the parent value
  int position = 0;  // row in the model (differs from `row` under a filter)
  const TreeFilter::Kept* kept = nullptr;  // null: all rows below are shown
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

JsonTreeModel::JsonTreeModel(Value root, QObject* parent, std::shared_ptr<const TreeFilter> filter)
    : QAbstractItemModel(parent), filter_(std::move(filter)), root_(std::make_unique<Node>()) {
  // An invisible holder whose only child is the document itself.
  auto document = std::make_unique<Node>();
  document->value = std::move(root);
  document->parent = root_.get();
  if (filter_ && !filter_->document.whole) document->kept = &filter_->document;
  root_->children.push_back(std::move(document));
  made_ = 1;
}

// The nodes of a tree expanded over millions of rows take a while to free
// (0.5 s for 6 million): they go on a pool thread, values and all.
JsonTreeModel::~JsonTreeModel() {
  constexpr size_t kFreedHere = 20000;
  if (made_ <= kFreedHere) return;
  std::shared_ptr<Node> nodes(std::move(root_));
  QThreadPool::globalInstance()->start([nodes = std::move(nodes)]() mutable { nodes.reset(); });
}

JsonTreeModel::Node* JsonTreeModel::nodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

int JsonTreeModel::shownRows(const Node* node) const {
  return node->kept ? int(node->kept->children.size()) : childCount(node->value);
}

JsonTreeModel::Node* JsonTreeModel::child(Node* parent, int row) const {
  if (parent == root_.get()) return parent->children[0].get();
  if (parent->children.empty()) parent->children.resize(size_t(shownRows(parent)));
  auto& slot = parent->children[size_t(row)];
  if (!slot) {
    const TreeFilter::Kept* kept = parent->kept ? &parent->kept->children[size_t(row)] : nullptr;
    slot = std::make_unique<Node>();
    slot->row = kept ? kept->row : row;
    slot->value = childValue(parent->value, slot->row);
    slot->parent = parent;
    slot->position = row;
    slot->kept = kept && !kept->whole ? kept : nullptr;
    ++made_;
  }
  return slot.get();
}

int JsonTreeModel::childRowCount(const QModelIndex& parent, int row) const {
  const Node* node = nodeAt(parent);
  if (node == root_.get()) return rowCount(index(0, 0));
  if (node->kept) {
    const TreeFilter::Kept& kept = node->kept->children[size_t(row)];
    return kept.whole ? childCount(childValue(node->value, kept.row)) : int(kept.children.size());
  }
  return childCount(childValue(node->value, row));
}

QModelIndex JsonTreeModel::indexOf(const TreeFilter::Kept* kept) const {
  std::vector<int> positions;
  for (const TreeFilter::Kept* at = kept; at && at->parent; at = at->parent) positions.push_back(at->position);
  QModelIndex index = this->index(0, 0);
  for (auto it = positions.rbegin(); it != positions.rend() && index.isValid(); ++it) {
    index = this->index(*it, 0, index);
  }
  return index;
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column > TypeColumn || row >= rowCount(parent)) return {};
  return createIndex(row, column, child(nodeAt(parent), row));
}

QModelIndex JsonTreeModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  Node* parent = nodeAt(index)->parent;
  if (!parent || parent == root_.get()) return {};
  return createIndex(parent->position, 0, parent);
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  Node* node = nodeAt(parent);
  return node == root_.get() ? 1 : shownRows(node);
}

int JsonTreeModel::columnCount(const QModelIndex&) const { return 3; }

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

const Value& JsonTreeModel::valueAt(const QModelIndex& index) const {
  static const Value none;
  return index.isValid() ? nodeAt(index)->value : none;
}

QString JsonTreeModel::pathStep(StringView key) { return Utils::toQString(jsonataPathStep(key)); }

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
  std::vector<PathElement> path;
  for (const Node* n = nodeAt(index); n && n->parent && n->parent != root_.get(); n = n->parent) {
    path.push_back(n->parent->value.isArray() ? PathElement::index(n->row)
                                              : PathElement::key(n->parent->value.asObject().at(size_t(n->row)).key.view()));
  }
  std::reverse(path.begin(), path.end());
  return Utils::toQString(orvane::jsonataPath(path));
}

namespace {

// The text a value row is matched by: a string's own text, other scalars
// as JSON writes them; containers have none.
std::optional<QString> matchText(const Value& v) {
  if (v.isString()) return Utils::toQString(v.asString());
  if (v.isArray() || v.isObject() || v.isUndefined()) return std::nullopt;
  if (v.kind() == ValueKind::Function || v.kind() == ValueKind::Regex) return Utils::toQString(v.asHeap()->toString());
  return QString::fromStdString(writeJson(v, JsonStyle::Compact));
}

}  // namespace

// Depth first with a stack of its own (documents nest 10,000 deep); a row is
// kept when it matches or keeps a row below it.
std::shared_ptr<const TreeFilter> TreeFilter::build(const Value& root, const QRegularExpression& expression,
                                                    const std::atomic<bool>& cancel) {
  auto filter = std::make_shared<TreeFilter>();
  struct Frame {
    const Value* value;
    Kept kept;
    int next = 0;
  };
  auto valueMatches = [&](const Value& v) {
    std::optional<QString> text = matchText(v);
    return text && containsMatch(expression, *text);
  };
  std::vector<Frame> stack;
  stack.push_back({&root, Kept{}, 0});
  stack.back().kept.matched = valueMatches(root);
  size_t visited = 0;
  while (!stack.empty()) {
    if ((++visited & 4095) == 0 && cancel) return nullptr;
    Frame& top = stack.back();
    const Value& v = *top.value;
    if (top.next < childCount(v)) {
      const int row = top.next++;
      const Value& child = childValue(v, row);
      Kept kept;
      kept.row = row;
      if (v.isObject()) {
        kept.matched = containsMatch(expression, Utils::toQString(v.asObject().at(size_t(row)).key.view()));
      }
      if (kept.matched && childCount(child) > 0) {
        kept.whole = true;
      } else if (childCount(child) > 0) {
        stack.push_back({&child, std::move(kept), 0});
        continue;
      } else {
        kept.matched = kept.matched || valueMatches(child);
      }
      if (kept.matched) top.kept.children.push_back(std::move(kept));
      continue;
    }
    Frame done = std::move(stack.back());
    stack.pop_back();
    if (stack.empty()) {
      filter->document = std::move(done.kept);
    } else if (done.kept.matched || !done.kept.children.empty()) {
      stack.back().kept.children.push_back(std::move(done.kept));
    }
  }
  // Parents, positions and the matches in document order, now that no
  // vector moves any more.
  std::vector<Kept*> order{&filter->document};
  while (!order.empty()) {
    Kept* at = order.back();
    order.pop_back();
    if (at->matched) {
      ++filter->matchCount;
      if (filter->matches.size() < kKeptMatches) filter->matches.push_back(at);
    }
    for (size_t i = at->children.size(); i-- > 0;) {
      at->children[i].parent = at;
      at->children[i].position = int(i);
      order.push_back(&at->children[i]);
    }
  }
  return filter;
}

namespace {

// Expanding one row at a time lays the visible rows out again each time:
// thousands of rows took seconds. With a layout pending, an expansion only
// records the row, and the view is laid out once afterwards.
class ExpandingTree : public QTreeView {
 public:
  using QTreeView::QTreeView;
  void expandAtOnce(const std::vector<QModelIndex>& rows) {
    scheduleDelayedItemsLayout();
    for (const QModelIndex& row : rows) expand(row);
  }

 protected:
  // A new style sheet (a theme switch) makes the item view lay every
  // expanded row out again at once: 0.15 s for the tree of a 20 MB
  // document. The switch changes colours only; while a row is as tall as
  // before, repainting is enough.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::StyleChange && model() && model()->hasIndex(0, 0)) {
      const QModelIndex first = model()->index(0, 0);
      if (rowHeight(first) == indexRowSizeHint(first)) {
        viewport()->update();
        return QAbstractScrollArea::event(event);
      }
    }
    return QTreeView::event(event);
  }
};

}  // namespace

JsonTreeView::JsonTreeView(QWidget* parent) : QWidget(parent), tree_(new ExpandingTree(this)) {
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
  if (filterJob_) *filterJob_ = true;
  filterJob_.reset();
  value_ = value;
  showModel(std::make_unique<JsonTreeModel>(value));
  emit valueChanged();
}

void JsonTreeView::showModel(std::unique_ptr<JsonTreeModel> next) {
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
  std::vector<QModelIndex> rows;
  if (model_->hasChildren(model_->index(0, 0))) queue.push_back(model_->index(0, 0));
  while (!queue.empty()) {
    QModelIndex at = queue.front();
    queue.pop_front();
    rows.push_back(at);
    ++expanded;
    const int rows = truncated ? 0 : model_->rowCount(at);
    for (int r = 0; r < rows; ++r) {
      if (model_->childRowCount(at, r) == 0) continue;
      if (expanded + int(queue.size()) >= kExpandLimit) {
        truncated = true;
        break;
      }
      queue.push_back(model_->index(r, 0, at));
    }
  }
  static_cast<ExpandingTree*>(tree_)->expandAtOnce(rows);
  if (truncated) {
    Utils::overlayInfoMessage(QString("Expanded the first %1 nodes").arg(kExpandLimit));
  }
  return expanded;
}

void JsonTreeView::setFilter(const std::optional<QRegularExpression>& expression) {
  if (filterJob_) *filterJob_ = true;
  filterJob_.reset();
  if (!expression) {
    if (model_ && model_->filter()) showModel(std::make_unique<JsonTreeModel>(value_));
    emit filtered(0);
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  filterJob_ = cancel;
  QPointer<JsonTreeView> self(this);
  // The document copy goes back to the UI thread to be released there,
  // with the UI's other holders.
  auto root = std::make_shared<Value>(value_);
  QThreadPool::globalInstance()->start([self, cancel, root, expression = *expression] {
    std::shared_ptr<const TreeFilter> filter = TreeFilter::build(*root, expression, *cancel);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, cancel, root, filter] {
      if (!self || *cancel || self->filterJob_ != cancel) return;
      self->filterJob_.reset();
      self->showModel(std::make_unique<JsonTreeModel>(*root, nullptr, filter));
      // The rows of the first matches are opened, not the whole tree.
      const size_t opened = std::min<size_t>(filter->matches.size(), 200);
      for (size_t i = 0; i < opened; ++i) {
        QModelIndex at = self->model_->indexOf(filter->matches[i]).parent();
        for (; at.isValid() && !self->tree_->isExpanded(at); at = at.parent()) self->tree_->expand(at);
      }
      emit self->filtered(filter->matchCount);
    });
  });
}

void JsonTreeView::selectMatch(qint64 i) {
  const TreeFilter* filter = model_ ? model_->filter() : nullptr;
  if (!filter || i < 0 || size_t(i) >= filter->matches.size()) return;
  QModelIndex at = model_->indexOf(filter->matches[size_t(i)]);
  for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->setCurrentIndex(at);
  tree_->scrollTo(at, QAbstractItemView::PositionAtCenter);
}

void JsonTreeView::collapseAll() {
  tree_->collapseAll();
  if (model_) tree_->expand(model_->index(0, 0));
}

void JsonTreeView::copyValue(const QModelIndex& index) {
  if (!model_ || !index.isValid()) return;
  const Value& v = model_->valueAt(index);
  if (v.isString() || Utils::fewNodes(v, 20000, 20000 * 16)) {
    QString text = v.isString() ? Utils::toQString(v.asString())
                                : QString::fromStdString(writeJson(v, JsonStyle::Pretty));
    QApplication::clipboard()->setText(text);
    Utils::overlayInfoMessage("Copied");
    return;
  }
  // A large value is written on a pool thread (a 139 MB text took 0.9 s)
  // and goes to the clipboard as its UTF-8 bytes, not as a text of twice
  // the size.
  auto held = std::make_shared<Value>(v);
  // The value goes back with the text, to be let go on the UI thread.
  QPointer<JsonTreeView> self(this);
  ++copying_;
  std::vector<QByteArray> heldTexts = heldTexts_ ? heldTexts_() : std::vector<QByteArray>();
  QThreadPool::globalInstance()->start([self, held, heldTexts]() mutable {
    // Written in place: a std::string would double as it grows and then be
    // copied, some three times the text at once.
    auto bytes = std::make_shared<QByteArray>(
        renderBytes(*held, ActionButton::beautify, kRenderSliceNodes, std::move(heldTexts)));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, held = std::move(held), bytes] {
      auto* data = new QMimeData;
      data->setData("text/plain", *bytes);
      QApplication::clipboard()->setMimeData(data);
      Utils::overlayInfoMessage("Copied");
      if (self) --self->copying_;
      if (self && self->retire_) self->retire_(std::move(*held));
    });
  });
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
