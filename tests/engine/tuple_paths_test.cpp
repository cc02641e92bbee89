// A binding must not change the values a path yields, only what is bound:
// every path of the table gives the same result (or the same error) when a
// position binding "#$k" follows any one of its steps, over documents that
// hold single values, empty and one-item arrays, nested arrays and nulls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

const std::vector<std::vector<std::string>> kPaths = {
    {"a", "c"},
    {"a", "b"},
    {"a", "b", "c"},
    {"a", "b", "c", "d"},
    {"a", "*"},
    {"a", "b[0]"},
    {"a", "b[-1]", "c"},
    {"a", "b[c]", "c"},
    {"a", "b^(c)", "c"},
    {"a", "(b)", "c"},
    {"a", "\"b\"", "c"},
    {"$", "a", "b"},
    {"a", "b", "$string($)"},
};

const char* const kDocuments[] = {
    R"({"a": {"c": [[true]]}})",
    R"({"a": {"b": []}})",
    R"({"a": {"b": [5]}})",
    R"({"a": {"b": [5, 6]}})",
    R"({"a": {"b": null}})",
    R"({"a": {"b": {"c": [7]}}})",
    R"({"a": {"b": {"c": {"d": [[1], [2]]}}}})",
    R"({"a": {"b": [{"c": [1]}]}})",
    R"({"a": {"b": [{"c": 1}, {"c": [2, 3]}, {"d": 4}]}})",
    R"({"a": {"b": [{"c": {"d": [8]}}]}})",
    R"({"a": [{"b": [1]}, {"b": [[2]]}, {"b": []}]})",
    R"({"a": [{"b": {"c": null}}, {"b": {"c": [null]}}]})",
    R"({"a": [[{"b": 1}], {"b": 2}]})",
    R"([{"a": {"b": [1]}}])",
};

std::string outcome(const std::string& expression, const Value& input) {
  try {
    Value r = runWithEvaluationStack([&] {
      Jsonata query(fromUtf8(expression));
      return query.evaluate(input);
    });
    // An object wrapper tells null from no value.
    Object wrapper;
    if (!r.isNull()) wrapper.set(Key(u"v"), r);
    return writeJson(Value::object(std::move(wrapper)), JsonStyle::Compact);
  } catch (const JsonataException& e) {
    return "error " + e.code();
  }
}

std::string joined(const std::vector<std::string>& steps, size_t bindAfter) {
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i) text += ".";
    text += steps[i];
    if (i == bindAfter) text += "#$k";
  }
  return text;
}

TEST(TuplePaths, APositionBindingLeavesThePathsValuesAlone) {
  for (const char* document : kDocuments) {
    Value input = parseJson(document);
    for (const auto& steps : kPaths) {
      std::string plain = joined(steps, steps.size());
      // null results are compared through $type, which sees no value.
      std::string expected = outcome("[" + plain + "]", input) + outcome("$type(" + plain + ")", input);
      for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "$") continue;  // "$#$k" binds the context, not a step's items
        std::string bound = joined(steps, i);
        SCOPED_TRACE(std::string(document) + "  " + plain + "  vs  " + bound);
        EXPECT_EQ(outcome("[" + bound + "]", input) + outcome("$type(" + bound + ")", input),
                  expected);
      }
    }
  }
}

}  // namespace
}  // namespace orvane
