// The lazy JSON tree model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTreeView>
#include <functional>

#include "json_tree.h"
#include "orvane/jsonata.h"
#include "utils.h"
#include "orvane/json.h"

namespace orvane {
namespace {

TEST(JsonTreeModel, BuildsNodesOnlyWhenAsked) {
  Array items;
  for (int i = 0; i < 1000000; ++i) items.push_back(Value::integer(i));
  JsonTreeModel model(Value::array(std::move(items)));
  QModelIndex root = model.index(0, 0);
  EXPECT_EQ(model.rowCount(root), 1000000);
  EXPECT_EQ(model.nodesMade(), 1u);
  QModelIndex last = model.index(999999, 0, root);
  EXPECT_EQ(model.data(last, Qt::DisplayRole).toString(), "[999999]");
  EXPECT_EQ(model.nodesMade(), 2u);
  EXPECT_EQ(model.parent(last), root);
}

// A model that made many nodes lets them go on a pool thread (the window
// does not wait); the document they pointed into stays whole for its other
// holders, also while that happens.
TEST(JsonTreeModel, ManyNodesAreLetGoWithoutTheDocument) {
  std::string text = "[";
  for (int i = 0; i < 30000; ++i) text += (i ? ",{\"n\":[" : "{\"n\":[") + std::to_string(i) + "]}";
  text += "]";
  const Value doc = parseJson(text);
  for (int round = 0; round < 3; ++round) {
    {
      JsonTreeModel model(doc);
      const QModelIndex root = model.index(0, 0);
      for (int r = 0; r < 30000; ++r) model.index(0, 0, model.index(r, 0, root));
      EXPECT_EQ(model.nodesMade(), 60001u);
    }
    EXPECT_EQ(writeJson(doc, JsonStyle::Compact), text);
  }
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(writeJson(doc, JsonStyle::Compact), text);
}

TEST(JsonTreeModel, KeysPreviewsTypesAndPaths) {
  JsonTreeModel model(parseJson(
      R"({"a": {"b c": [10, {"d": null}], "ok_1": true, "`x": "s", "and": 1.5, "$v": "q"}})"));
  QModelIndex root = model.index(0, 0);
  QModelIndex a = model.index(0, 0, root);
  QModelIndex bc = model.index(0, 0, a);
  QModelIndex d = model.index(0, 0, model.index(1, 0, bc));
  struct Case { QModelIndex index; QString key, preview, type, path; };
  const Case cases[] = {
      {root, "$", "{ 1 key }", "object", "$"},
      {a, "a", "{ 5 keys }", "object", "a"},
      {bc, "b c", "[ 2 items ]", "array", "a.`b c`"},
      {model.index(0, 0, bc), "[0]", "10", "number", "a.`b c`[0]"},
      {d, "d", "null", "null", "a.`b c`[1].d"},
      {model.index(1, 0, a), "ok_1", "true", "boolean", "a.ok_1"},
      {model.index(2, 0, a), "`x", "\"s\"", "string", "a." + JsonTreeModel::pathStep(u"`x")},
      {model.index(3, 0, a), "and", "1.5", "number", "a.`and`"},
      {model.index(4, 0, a), "$v", "\"q\"", "string", "a.`$v`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model.data(c.index.siblingAtColumn(0), Qt::DisplayRole).toString(), c.key);
    EXPECT_EQ(model.data(c.index.siblingAtColumn(1), Qt::DisplayRole).toString(), c.preview) << c.key.toStdString();
    EXPECT_EQ(model.data(c.index.siblingAtColumn(2), Qt::DisplayRole).toString(), c.type) << c.key.toStdString();
    EXPECT_EQ(model.jsonataPath(c.index), c.path) << c.key.toStdString();
  }
}

// A key's tip shows its path as the text it is: a tip that looks like
// markup would otherwise be rendered as such (a key from the document could
// bring bold text, tables or images into it).
TEST(JsonTreeModel, TipsShowKeysAsTheirText) {
  JsonTreeModel model(parseJson(
      R"({"<b>bold</b>": 1, "<img src='x.png'>": 2, "a &amp; b": 3, "<table><tr><td>t": 4, "  two  spaces": 5})"));
  QModelIndex root = model.index(0, 0);
  for (int row = 0; row < model.rowCount(root); ++row) {
    QModelIndex key = model.index(row, 0, root);
    QString tip = model.data(key, Qt::ToolTipRole).toString();
    QTextDocument shown;  // what a tip does with its text
    if (Qt::mightBeRichText(tip)) {
      shown.setHtml(tip);
    } else {
      shown.setPlainText(tip);
    }
    EXPECT_EQ(shown.toPlainText(), model.jsonataPath(key)) << tip.toStdString();
  }
}

TEST(JsonTreeModel, RootArrayPathsStartWithDollar) {
  JsonTreeModel model(parseJson(R"([{"x": 1}])"));
  QModelIndex first = model.index(0, 0, model.index(0, 0));
  EXPECT_EQ(model.jsonataPath(first), "$[0]");
  EXPECT_EQ(model.jsonataPath(model.index(0, 0, first)), "$[0].x");
}

// "Query this node" runs the node's path: over every node of a document
// with awkward keys and nested arrays, the engine must give back that node.
TEST(JsonTreeModel, EveryPathSelectsItsNode) {
  const char* documents[] = {
      R"({"a": [[1, 2], [3, [4, [5]]]], "b c": [{"d": [[]]}, {"d": [{}]}], "`q\"": {"and": [null]},
         "1x": {"$v": [[true]]}, "": {"k": "v"}, "\u00e9t\u00e9": [[[6]]],
         "line\nbreak\ttab": {"x\\y": [1]}})",
      R"([[1], [[2, 3]], {"a": [1]}, [], [{"b": [[7, 8]]}]])",
  };
  for (const char* text : documents) {
    const Value doc = parseJson(text);
    JsonTreeModel model(doc);
    int checked = 0;
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& at) {
      const QString path = model.jsonataPath(at);
      Jsonata query(Utils::toString(path));
      const Value got = query.evaluate(doc);
      EXPECT_EQ(writeJson(got, JsonStyle::Compact), writeJson(model.valueAt(at), JsonStyle::Compact))
          << path.toStdString();
      ++checked;
      for (int r = 0; r < model.rowCount(at); ++r) visit(model.index(r, 0, at));
    };
    visit(model.index(0, 0));
    EXPECT_GT(checked, 15) << text;
  }
}

// Keys with line breaks and other control characters keep their row one
// line: they show as JSON escapes (the path keeps the key itself).
TEST(JsonTreeModel, ControlCharactersInKeysShowAsEscapes) {
  JsonTreeModel model(parseJson(R"({"a\nb": 1, "t\tx\r": 2, "\u0001": 3, "plain \\ \"q\"": 4})"));
  QModelIndex root = model.index(0, 0);
  const QString shown[] = {"a\\nb", "t\\tx\\r", "\\u0001", "plain \\ \"q\""};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(model.data(model.index(row, 0, root), Qt::DisplayRole).toString(), shown[row]) << row;
  }
  // The path stays one line and still selects the key.
  const QString path = model.jsonataPath(model.index(0, 0, root));
  EXPECT_FALSE(path.contains('\n')) << path.toStdString();
  EXPECT_EQ(writeJson(Jsonata(Utils::toString(path)).evaluate(model.valueAt(root)), JsonStyle::Compact), "1");
}

// String previews read as JSON does: quotes and escapes, never cut inside a
// surrogate pair; long strings end in an ellipsis inside the quotes.
TEST(JsonTreeModel, StringPreviewsAreEscapedAndCutWhole) {
  const QString pair = QString::fromUtf16(u"\U0001F600");
  struct Case { QString text, preview; };
  const Case cases[] = {
      {"tab\there\r\nnext", R"("tab\there\r\nnext")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("\"caf\xC3\xA9\"")},
      {QString(200, 'a'), "\"" + QString(200, 'a') + "\""},
      {QString(201, 'a'), "\"" + QString(200, 'a') + QChar(0x2026) + "\""},
      {QString(199, 'a') + pair + "z", "\"" + QString(199, 'a') + QChar(0x2026) + "\""},
      {QString(198, 'a') + pair + "z", "\"" + QString(198, 'a') + pair + QChar(0x2026) + "\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonTreeModel::preview(Value::string(Utils::toString(c.text))), c.preview) << c.text.toStdString();
  }
}

// Expand all opens containers breadth first up to the limit; leaves do not
// count, so a container behind many leaves is still opened, and a long array
// of numbers does not make a node per number.
TEST(JsonTreeView, ExpandAllOpensContainersBehindLeaves) {
  QString doc = "[";
  for (int i = 0; i < JsonTreeView::kExpandLimit + 10; ++i) doc += QString::number(i) + ",";
  doc += R"({"x": [1, {"y": 2}]}])";
  JsonTreeView view;
  view.setValue(Utils::isJson(doc));
  JsonTreeModel* model = view.model();
  EXPECT_EQ(view.expandAll(), 4);
  QModelIndex root = model->index(0, 0);
  QModelIndex object = model->index(JsonTreeView::kExpandLimit + 10, 0, root);
  QModelIndex x = model->index(0, 0, object);
  QModelIndex y = model->index(1, 0, x);
  for (const QModelIndex& at : {root, object, x, y}) {
    EXPECT_TRUE(view.tree()->isExpanded(at)) << model->jsonataPath(at).toStdString();
  }
  view.collapseAll();
  EXPECT_TRUE(view.tree()->isExpanded(root));
  EXPECT_FALSE(view.tree()->isExpanded(object));

  Array numbers;
  for (int i = 0; i < 1000000; ++i) numbers.push_back(Value::integer(i));
  view.setValue(Value::array(std::move(numbers)));
  EXPECT_EQ(view.expandAll(), 1);
  EXPECT_LT(view.model()->nodesMade(), 1000u);
}

// Copy Value of a large value runs off the window's thread; what reaches the
// clipboard is the whole value, the same text as for a small one. Expand All
// opens every container up to the limit, shown (the view is on screen).
TEST(JsonTreeView, LargeValuesAreCopiedWholeAndExpandedOnScreen) {
  QString doc = "[";
  for (int i = 0; i < 30000; ++i) doc += QString(R"({"id": %1, "tags": ["a", "b"]},)").arg(i);
  doc += "null]";
  const Value value = Utils::isJson(doc);
  JsonTreeView view;
  view.resize(600, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.setValue(value);
  QApplication::clipboard()->clear();
  view.copyValue(view.model()->index(0, 0));
  const QString expected = QString::fromStdString(writeJson(value, JsonStyle::Pretty));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() == expected; }, 20000));

  EXPECT_EQ(view.expandAll(), JsonTreeView::kExpandLimit);
  QModelIndex root = view.model()->index(0, 0);
  QModelIndex last = view.model()->index(JsonTreeView::kExpandLimit - 2, 0, root);
  EXPECT_TRUE(view.tree()->isExpanded(last));
  EXPECT_FALSE(view.tree()->isExpanded(view.model()->index(JsonTreeView::kExpandLimit + 5, 0, root)));
  QTest::qWait(50);
  EXPECT_TRUE(view.tree()->visualRect(view.model()->index(0, 0, view.model()->index(0, 0, root))).isValid())
      << "the rows of an expanded container are laid out";
}

// Copied paths for keys that are hard to write: each one, evaluated by the
// engine over the document, gives back its node (also a null member), and
// stays one line of text for the clipboard.
TEST(JsonTreeModel, PathsOfHostileKeysEvaluateBackToTheirNode) {
  const std::u16string keys[] = {
      u"`", u"a`b", u"``", u"`and`", u"\"", u"'", u"a\"b'c", u"line\nbreak", u"cr\rlf\n", u"tab\t",
      u"\u0001\u001f", u"\u007f", u"\\", u"\\`", u"", u" ", u"a.b", u"[0]", u"$", u"$$", u"and",
      u"function", u"true", u"null", u"1e3", u"\U0001F600", u"\u00e9t\u00e9", u"{}", u"a b`\n c",
  };
  Object members;
  int n = 0;
  for (const std::u16string& key : keys) {
    // Every key holds an object with its number, and a null beside it.
    Object inner;
    inner.set(Key(u"n"), Value::integer(n++));
    inner.set(Key(key), Value::null());
    members.set(Key(key), Value::object(std::move(inner)));
  }
  const Value doc = Value::object(std::move(members));
  JsonTreeModel model(doc);
  QModelIndex root = model.index(0, 0);
  ASSERT_EQ(model.rowCount(root), int(std::size(keys)));
  for (int row = 0; row < model.rowCount(root); ++row) {
    QModelIndex at = model.index(row, 0, root);
    for (QModelIndex node : {at, model.index(1, 0, at)}) {
      const QString path = model.jsonataPath(node);
      EXPECT_FALSE(path.contains('\n') || path.contains('\r')) << path.toStdString();
      Value got;
      try {
        got = Jsonata(Utils::toString(path)).evaluate(doc);
      } catch (const std::exception& e) {
        ADD_FAILURE() << path.toStdString() << ": " << e.what();
        continue;
      }
      EXPECT_EQ(writeJson(got, JsonStyle::Compact), writeJson(model.valueAt(node), JsonStyle::Compact))
          << path.toStdString();
    }
  }
}

}  // namespace
}  // namespace orvane
