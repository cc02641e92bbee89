// The lazy JSON tree model.
#include <gtest/gtest.h>

#include <functional>

#include "json_tree.h"
#include "jsonata.h"
#include "utils.h"
#include "values/json.h"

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
      {model.index(2, 0, a), "`x", "\"s\"", "string", "a.$lookup($, \"`x\")"},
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
         "1x": {"$v": [[true]]}, "": {"k": "v"}, "\u00e9t\u00e9": [[[6]]]})",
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

}  // namespace
}  // namespace orvane
