// Paths written by jsonataPath evaluate back to their node, for keys that
// are hard to write: backticks, quotes, line breaks, control characters,
// keywords, operators, unpaired surrogates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/path_text.h"
#include "orvane/text.h"

namespace orvane {
namespace {

struct HostileKey {
  const char* title;
  String key;
};

const std::vector<HostileKey> kKeys = {
    {"plain", u"name"},
    {"space", u"first name"},
    {"empty", u""},
    {"backtick", u"a`b"},
    {"only a backtick", u"`"},
    {"backticks around", u"`x`"},
    {"double quote", u"a\"b"},
    {"single quote", u"a'b"},
    {"backslash", u"a\\b"},
    {"backslash u", u"\\u0041"},
    {"line feed", u"a\nb"},
    {"carriage return and line feed", u"a\r\nb"},
    {"tab", u"\t"},
    {"control characters", String(u"x\x01\x1f\x7f") + char16_t(0x85)},
    {"line separator", u"a\u2028b"},
    {"everything at once", u"`a\"b'\n\\c`"},
    {"keyword and", u"and"},
    {"keyword true", u"true"},
    {"keyword null", u"null"},
    {"keyword function", u"function"},
    {"lambda sign", u"\u03BB"},
    {"leading digit", u"1abc"},
    {"number", u"42"},
    {"dot", u"a.b"},
    {"brackets", u"a[0]"},
    {"dollar", u"$"},
    {"two dollars", u"$$"},
    {"percent", u"%"},
    {"stars", u"**"},
    {"braces and comment", u"}/*x*/{"},
    {"non-ASCII letters", u"Stra\u00DFe"},
    {"no-break space", u"a\u00A0b"},
    {"emoji", u"\U0001F600"},
    {"unpaired high surrogate", String(1, char16_t(0xD800))},
    {"unpaired low surrogate", String(u"x") + char16_t(0xDC00)},
};

// A document with the key at several depths, under objects and arrays, with
// a null member, an array member and a scalar.
Value documentFor(const String& key) {
  // For key k the document is {k: {k: [{k: null}, 7], "other": "o"}, "k0": {k: ["only"]}}. It is
  // built from the inside out, since each part is moved into its parent.
  Key k(key);
  Object leaf;
  leaf.set(k, Value::null());
  Array items;
  items.push_back(Value::object(std::move(leaf)));
  items.push_back(Value::integer(7));
  Object middle;
  middle.set(k, Value::array(std::move(items)));
  middle.set(Key(u"other"), Value::string(u"o"));
  Object single;
  single.set(k, Value::array(Array{Value::string(u"only")}));
  Object root;
  root.set(k, Value::object(std::move(middle)));
  root.set(Key(u"k0"), Value::object(std::move(single)));
  return Value::object(std::move(root));
}

// Finds the expected node without the query engine, as an independent answer to compare with. The
// path must exist in `doc`, because the pointer is dereferenced unchecked, and `doc` must outlive
// the result.
const Value* nodeAt(const Value& doc, const std::vector<PathElement>& path) {
  const Value* v = &doc;
  for (const PathElement& e : path) {
    if (e.isIndex()) v = &v->asArray()[size_t(e.position)];
    else v = v->asObject().find(Key(e.name));
  }
  return v;
}

// The node as a member of an object, so that null and no value differ.
std::string wrapped(const Value& v) {
  // No value gives {} and null gives {"v":null}.
  Object o;
  if (!v.isUndefined()) o.set(Key(u"v"), v);
  return writeJson(Value::object(std::move(o)), JsonStyle::Compact);
}

TEST(PathText, PathsToHostileKeysEvaluateBackToTheirNode) {
  for (const HostileKey& h : kKeys) {
    SCOPED_TRACE(h.title);
    using P = PathElement;
    const String& k = h.key;
    std::vector<std::vector<PathElement>> paths = {
        {P::key(k)},
        {P::key(k), P::key(k)},
        {P::key(k), P::key(k), P::index(0)},
        {P::key(k), P::key(k), P::index(0), P::key(k)},
        {P::key(k), P::key(k), P::index(1)},
        {P::key(k), P::key(u"other")},
        {P::key(u"k0"), P::key(k)},
        {P::key(u"k0"), P::key(k), P::index(0)},
    };
    Value doc = documentFor(k);
    for (const auto& path : paths) {
      String text = jsonataPath(path);
      SCOPED_TRACE(toUtf8(text));
      Value result = runWithEvaluationStack([&] {
        // The query builds the same wrapper as wrapped(): a path that finds nothing leaves "v" out
        // and gives {}, so it cannot pass for the null at k, k, 0, k.
        Jsonata query(u"{\"v\": " + text + u"}");
        return query.evaluate(doc);
      });
      EXPECT_EQ(writeJson(result, JsonStyle::Compact), wrapped(*nodeAt(doc, path)));
    }
  }
}

TEST(PathText, StepsAreBareOnlyForPlainNames) {
  struct Case {
    String key;
    String step;
  } cases[] = {
      {u"name", u"name"},
      {u"_x9", u"_x9"},
      {u"Stra\u00DFe", u"Stra\u00DFe"},
      {u"first name", u"`first name`"},
      {u"or", u"`or`"},
      {u"9", u"`9`"},
      {u"", u"``"},
      {u"a`b", u"($values($sift($, function($v, $k){ $k = \"a`b\" }))[0])"},
      {u"a\nb", u"($values($sift($, function($v, $k){ $k = \"a\\nb\" }))[0])"},
      {String(u"\x01"), u"($values($sift($, function($v, $k){ $k = \"\\u0001\" }))[0])"},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8(jsonataPathStep(c.key)), toUtf8(c.step));
}

// An empty path is "$", and a leading position attaches to "$" too. Positions follow without a
// dot, keys after the first element take one, and a leading key has no "$." before it.
TEST(PathText, PathsJoinStepsAndPositions) {
  using P = PathElement;
  std::vector<PathElement> none;
  EXPECT_EQ(toUtf8(jsonataPath(none)), "$");
  std::vector<PathElement> rootArray{P::index(2), P::key(u"a b"), P::index(0), P::index(1)};
  EXPECT_EQ(toUtf8(jsonataPath(rootArray)), "$[2].`a b`[0][1]");
  std::vector<PathElement> keys{P::key(u"a"), P::key(u"x`y"), P::index(3)};
  EXPECT_EQ(toUtf8(jsonataPath(keys)),
            "a.($values($sift($, function($v, $k){ $k = \"x`y\" }))[0])[3]");
}

}  // namespace
}  // namespace orvane
