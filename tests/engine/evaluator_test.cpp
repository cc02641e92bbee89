// The evaluator: table-driven cases under cases/evaluator (paths, filters,
// calls, ...) and cases/operators, and the behaviours that need more than one
// evaluation, limits or C++ access.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include "case_table.h"
#include "evaluator/builtin.h"
#include "evaluator/environment.h"
#include "evaluator/evaluator.h"
#include "functions/datetime_functions.h"

INSTANTIATE_CASES(Evaluator, "evaluator");
INSTANTIATE_CASES(Operators, "operators");

namespace orvane {
namespace {

using namespace std::chrono_literals;

Value run(Jsonata& query, const Value& input = Value(), const EvaluationLimits& limits = {}) {
  return runWithEvaluationStack([&] { return query.evaluate(input, limits); });
}

Value run(StringView expression, const Value& input = Value()) {
  Jsonata query(expression);
  return run(query, input);
}

std::string codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const JsonataException& e) {
    return e.code() + " " + e.message() + " @" + std::to_string(e.position());
  }
  return "no error";
}

TEST(EvaluatorFacade, TopLevelBindingsLastAcrossEvaluations) {
  // A top-level assignment binds in the root scope, which outlives one
  // evaluation; an assignment inside parentheses would bind in the block.
  Jsonata query(u"$x := $exists($x) ? $x + a : a");
  EXPECT_EQ(run(query, parseJson(R"({"a": 5})")).asInteger(), 5);
  EXPECT_EQ(run(query, parseJson(R"({"a": 2})")).asInteger(), 7);
  Jsonata other(u"$exists($x)");
  EXPECT_FALSE(run(other).asBoolean());
}

// Evaluated on its own, an evaluation's top-level assignments end with it;
// bound variables still hold.
TEST(EvaluatorFacade, AnEvaluationOnItsOwnKeepsNoAssignment) {
  Jsonata query(u"$x := $exists($x) ? $x + a + $base : a + $base");
  query.bind(u"base", Value::integer(100));
  EXPECT_EQ(query.evaluateResultAlone(parseJson(R"({"a": 5})"))->asInteger(), 105);
  EXPECT_EQ(query.evaluateResultAlone(parseJson(R"({"a": 2})"))->asInteger(), 102);
  EXPECT_EQ(query.evaluateResult(parseJson(R"({"a": 2})"))->asInteger(), 102);
  EXPECT_EQ(query.evaluateResult(parseJson(R"({"a": 1})"))->asInteger(), 203);
}

TEST(EvaluatorFacade, NoValueComesOutAsNull) {
  EXPECT_TRUE(run(u"nothing", parseJson("{}")).isNull());
  EXPECT_TRUE(run(u"$nothing").isNull());
}

TEST(EvaluatorFacade, EvaluateMovesItselfOntoALargeStack) {
  Jsonata query(u"($f := function($n){ $n = 0 ? 0 : 1 + $f($n - 1) }; $f(3000))");
  EXPECT_EQ(query.evaluate(Value()).asInteger(), 3000);
}

TEST(EvaluatorFacade, EachEvaluationReadsTheClockAfresh) {
  // The instant an earlier evaluation of the same object cached is dropped
  // when the next one starts; waiting for the clock to pass it makes a
  // fresh reading tell itself apart.
  Jsonata query(u"[$millis(), $millis()]");
  int64_t stale = run(query).asArray()[0].asInteger();
  auto wallMillis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  while (wallMillis() <= stale) {
  }
  Value first = run(query);
  EXPECT_GT(first.asArray()[0].asInteger(), stale);
  EXPECT_EQ(first.asArray()[0].asInteger(), first.asArray()[1].asInteger());
}

TEST(EvaluatorFacade, BoundVariablesHoldForEveryEvaluation) {
  Jsonata query(u"$limit + a");
  query.bind(u"limit", Value::integer(10));
  EXPECT_EQ(run(query, parseJson(R"({"a": 1})")).asInteger(), 11);
  EXPECT_EQ(run(query, parseJson(R"({"a": 5})")).asInteger(), 15);
  Jsonata text(u"$who & \"!\"");
  text.bind(u"who", Value::string(u"Grüße"));
  EXPECT_EQ(run(text).asString(), u"Grüße!");
}

TEST(EvaluatorFacade, BindingTheNameOfABuiltInIsRefused) {
  Jsonata query(u"$sum([1, 2])");
  EXPECT_THROW(query.bind(u"sum", Value::integer(1)), std::invalid_argument);
  EXPECT_EQ(run(query).asInteger(), 3);
}

TEST(EvaluatorFacade, EvaluateResultTellsNoValueFromNull) {
  Jsonata missing(u"nothing");
  EXPECT_FALSE(missing.evaluateResult(parseJson("{}")).has_value());
  Jsonata null(u"a");
  std::optional<Value> r = null.evaluateResult(parseJson(R"({"a": null})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->isNull());
  Jsonata list(u"[a, b]");
  EXPECT_EQ(writeJson(*list.evaluateResult(parseJson(R"({"b": 1})")), JsonStyle::Compact), "[1]");
}

// Each engine object keeps its own instant: evaluations starting on another
// thread do not move the instant that a running one sees.
TEST(EvaluatorFacade, EnginesOnSeveralThreadsKeepTheirOwnInstant) {
  std::atomic<bool> done{false};
  std::thread other([&] {
    Jsonata busy(u"$millis()");
    while (!done) busy.evaluate(Value());
  });
  Jsonata query(u"[$millis(), $count([1..20000].$string($)), $millis()]");
  for (int i = 0; i < 30; ++i) {
    Value r = query.evaluate(Value());
    EXPECT_EQ(r.asArray()[0].asInteger(), r.asArray()[2].asInteger());
  }
  done = true;
  other.join();
}

TEST(EvaluatorDispatch, APlaceholderReachingEvaluationIsAnError) {
  // The parser only makes placeholders as call arguments, which partial
  // application consumes; one handed to evaluate directly is refused.
  NodePtr placeholder = makeNode<PlaceholderNode>(7);
  std::string outcome = codeOf([&] {
    runWithEvaluationStack([&] {
      Evaluator evaluator;
      Ref<Environment> root = Environment::makeRoot(&evaluator);
      evaluator.start(EvaluationLimits{});
      return evaluator.evaluate(placeholder, Value(), *root);
    });
  });
  EXPECT_EQ(outcome, "D3014 Placeholder should not be evaluated directly @7");
}

TEST(EvaluatorLimits, ThousandsOfNestedLambdaCallsWork) {
  EXPECT_EQ(run(u"($f := function($n){ $n = 0 ? 0 : 1 + $f($n - 1) }; $f(1000))").asInteger(),
            1000);
  EXPECT_EQ(run(u"($f := function($n){ ($m := $n - 1; $m < 0 ? 0 : 1 + $f($m)) }; $f(2500))")
                .asInteger(),
            2500);
  EXPECT_EQ(run(u"($f := function($n){ $n = 0 ? 0 : $sum($map([$n], function($v){ 1 + $f($v - 1) })) };"
                u" $f(1000))")
                .asInteger(),
            1000);
}

TEST(EvaluatorLimits, EndlessRecursionIsAnErrorAtTheCall) {
  EXPECT_EQ(codeOf([] { run(u"($f := function($n){ $f($n + 1) }; $f(0))"); }),
            "U1001 Stack overflow error: Check for non-terminating recursive function. Consider "
            "rewriting as tail-recursive. @23");
  EXPECT_EQ(codeOf([] { run(u"($f := function($n){ 1 + $map([1], function($v){ $f($v) }) }; $f(0))"); })
                .substr(0, 5),
            "U1001");
}

TEST(EvaluatorLimits, DeeplyNestedInputIsAnErrorNotACrash) {
  std::string deep(9000, '[');
  deep += std::string(9000, ']');
  Value doc = parseJson(deep);
  EXPECT_EQ(writeJson(run(u"$count(**)", doc), JsonStyle::Compact), "8999");
  EXPECT_EQ(run(u"$ = $", doc).asBoolean(), true);
  EXPECT_EQ(run(u"$length($ & \"\")", doc).asInteger(), 18000);
  // Values built deeper than any document: walks over them stop with U1001
  // at the operation that walks.
  const char16_t* deeper = u"($v := $reduce([1..30000], function($a, $i){ {\"n\": $a} }, {}); ";
  std::u16string concat = std::u16string(deeper) + u"$v & \"\")";
  EXPECT_EQ(codeOf([&] { run(concat); }).substr(0, 5), "U1001");
  EXPECT_EQ(codeOf([&] { run(std::u16string(deeper) + u"$count($v.**))"); }).substr(0, 5),
            "U1001");
  std::u16string equal = std::u16string(deeper) +
      u"$w := $reduce([1..30000], function($a, $i){ {\"n\": $a} }, {}); $v = $w)";
  std::string text = codeOf([&] { run(equal); });
  EXPECT_EQ(text.substr(0, 5), "U1001");
  // Such a value as the result is refused before it is normalized.
  EXPECT_EQ(codeOf([&] { run(std::u16string(deeper) + u"$v)"); }).substr(0, 5), "U1001");
  EXPECT_TRUE(run(u"$reduce([1..1000], function($a, $i){ {\"n\": $a} }, {})").isObject());
}

TEST(EvaluatorLimits, LongFlatOperatorChainsNeedNoDepth) {
  std::u16string sum = u"0";
  for (int i = 0; i < 50000; ++i) sum += u" + 1";
  EXPECT_EQ(run(sum).asInteger(), 50000);
  std::u16string text = u"$length(\"\"";
  for (int i = 0; i < 30000; ++i) text += u" & \"x\"";
  EXPECT_EQ(run(text + u")").asInteger(), 30000);
  // The short-circuit operators and the chain go along their spine too.
  std::u16string all = u"1";
  for (int i = 0; i < 50000; ++i) all += u" and 1";
  EXPECT_TRUE(run(all).asBoolean());
  EXPECT_FALSE(run(all + u" and 0").asBoolean());
  std::u16string any = u"0";
  for (int i = 0; i < 50000; ++i) any += u" or 0";
  EXPECT_FALSE(run(any).asBoolean());
  EXPECT_TRUE(run(any + u" or 1").asBoolean());
  std::u16string chain = u"\"ab\"";
  for (int i = 0; i < 50000; ++i) chain += i % 2 ? u" ~> $uppercase" : u" ~> $lowercase()";
  EXPECT_EQ(run(chain).asString(), u"AB");
}

TEST(EvaluatorLimits, LongPathsNeedNoDepth) {
  std::u16string path = u"a";
  for (int i = 0; i < 60000; ++i) path += u".a";
  Value loop = parseJson(R"({"a": [{"a": [1, {"a": 2}]}]})");
  EXPECT_TRUE(run(path, loop).isNull());
  EXPECT_EQ(writeJson(run(path + u".$string()", parseJson(R"({"a": {"a": {"b": 1}}})")),
                      JsonStyle::Compact),
            "null");
  std::u16string names = u"x";
  for (int i = 0; i < 3000; ++i) names += u".x";
  Value deep = Value::integer(7);
  for (int i = 0; i <= 3000; ++i) {
    Object o;
    o.set(Key(u"x"), deep);
    deep = Value::object(std::move(o));
  }
  EXPECT_EQ(run(names, deep).asInteger(), 7);
  EXPECT_EQ(run(names + u".$string()", deep).asString(), u"7");
}

TEST(EvaluatorLimits, TimeLimitStopsAnEndlessEvaluation) {
  // 2^60 calls: never ends on its own.
  Jsonata query(u"($f := function($n){ $n = 0 ? 0 : $f($n - 1) + $f($n - 1) }; $f(60))");
  EvaluationLimits limits;
  limits.timeout = 50ms;
  std::string text = codeOf([&] { run(query, Value(), limits); });
  EXPECT_EQ(text.substr(0, text.find(" @")),
            "U1001 Expression evaluation timeout: Check for infinite loop");
}

TEST(EvaluatorLimits, CancellationFlagStopsTheEvaluation) {
  Jsonata query(u"$count([1..1000000].($ * 2))");
  std::atomic<bool> cancel{true};
  EvaluationLimits limits;
  limits.cancel = &cancel;
  std::string text = codeOf([&] { run(query, Value(), limits); });
  EXPECT_EQ(text.substr(0, text.find(" @")),
            "U1001 Expression evaluation timeout: Check for infinite loop");
  cancel = false;
  EXPECT_EQ(run(query, Value(), limits).asInteger(), 1000000);
}

// Built-in functions that loop over large inputs evaluate few or no nodes,
// so they read the cancellation flag themselves: each query here evaluates
// far fewer than the 1024 nodes after which the evaluator looks, and a flag
// set before the start must still stop it inside the built-in.
struct BuiltinLoopCase {
  const char* name;
  const char16_t* expression;
  std::string input;  // JSON
};

std::string longText() { return "\"" + std::string(200000, 'a') + "b\""; }
std::string manyNumbers() {
  std::string text = "[0";
  for (int i = 1; i < 100000; ++i) text += "," + std::to_string(i % 997);
  return text + "]";
}

TEST(EvaluatorLimits, CancellationStopsLongLoopsInBuiltIns) {
  const BuiltinLoopCase cases[] = {
      {"pad", u"$pad(\"x\", 20000000)", "null"},
      {"split_by_regex", u"$split($, /a/)", longText()},
      {"split_by_text", u"$split($, \"a\")", longText()},
      {"split_into_characters", u"$split($, \"\")", longText()},
      {"match", u"$match($, /a/)", longText()},
      {"replace_by_regex", u"$replace($, /a/, \"c\")", longText()},
      {"replace_by_regex_and_function", u"$replace($, /a/, $uppercase)", longText()},
      {"map_with_a_built_in", u"$map($, $string)", manyNumbers()},
      {"filter_with_a_built_in", u"$filter($, $boolean)", manyNumbers()},
      {"reduce_with_a_built_in", u"$reduce($, $max)", manyNumbers()},
      {"sort_with_a_built_in_comparator", u"$sort($, $number)", manyNumbers()},
  };
  for (const BuiltinLoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Jsonata query(c.expression);
    Value input = parseJson(c.input);
    std::atomic<bool> cancel{true};
    EvaluationLimits limits;
    limits.cancel = &cancel;
    std::string text = codeOf([&] { run(query, input, limits); });
    EXPECT_EQ(text.substr(0, text.find(" @")),
              "U1001 Expression evaluation timeout: Check for infinite loop");
  }
}

// Resolving the "%" steps of one long path is quadratic in its length; the
// limits given to the query bound its parse too.
TEST(EvaluatorLimits, CancellationStopsALongParse) {
  std::u16string text;
  for (int i = 0; i < 400; ++i) text += u"a.";
  for (int i = 1; i < 400; ++i) text += u"%.";
  text += u"%";
  std::atomic<bool> cancel{true};
  EvaluationLimits limits;
  limits.cancel = &cancel;
  std::string outcome = codeOf([&] { Jsonata query(text, limits); });
  EXPECT_EQ(outcome.substr(0, outcome.find(" @")),
            "U1001 Expression evaluation timeout: Check for infinite loop");
  cancel = false;
  EXPECT_NO_THROW(Jsonata(text, limits));
}

TEST(EvaluatorLimits, ALaterEvaluationStartsWithFreshLimits) {
  Jsonata query(u"$count([1..100000].($ + 1))");
  EvaluationLimits tight;
  tight.timeout = 0ms;
  EXPECT_EQ(codeOf([&] { run(query, Value(), tight); }).substr(0, 5), "U1001");
  EXPECT_EQ(run(query).asInteger(), 100000);
}

TEST(EvaluatorLimits, ALimitBeyondTheClockIsNoLimit) {
  Jsonata query(u"$count([1..1000].($ + 1))");
  EvaluationLimits endless;
  endless.timeout = std::chrono::milliseconds::max();
  EXPECT_EQ(run(query, Value(), endless).asInteger(), 1000);
}

TEST(EvaluatorScopes, ALambdaInAResultKeepsItsScope) {
  Jsonata query(u"($k := 3; function($x){ $x * $k })");
  Value f = run(query);
  ASSERT_TRUE(f.isFunction());
  EXPECT_EQ(lambdaParameterCount(f), 1);
  Jsonata caller(u"$");
  Value six = runWithEvaluationStack([&] {
    caller.evaluate(Value());
    Ref<Environment> root = Environment::makeRoot(nullptr);
    Value args[] = {Value::integer(2)};
    // Without an evaluator nothing is applied.
    EXPECT_TRUE(invokeFunction(f, args, Value(), *root).isUndefined());
    Evaluator evaluator;
    Ref<Environment> withEvaluator = Environment::makeRoot(&evaluator);
    return invokeFunction(f, args, Value(), *withEvaluator);
  });
  EXPECT_EQ(six.asInteger(), 6);
}

TEST(EvaluatorScopes, ALambdaOutlivingItsJsonataIsSafeButSeesNoBindings) {
  Value f;
  {
    Jsonata query(u"($k := 3; function($x){ $x * $k })");
    f = run(query);
  }
  Value r = runWithEvaluationStack([&] {
    Evaluator evaluator;
    Ref<Environment> root = Environment::makeRoot(&evaluator);
    Value args[] = {Value::integer(2)};
    return invokeFunction(f, args, Value(), *root);
  });
  EXPECT_TRUE(r.isUndefined());
}

TEST(EvaluatorScopes, RecursiveLocalFunctionsPerItemDoNotPileUp) {
  // Each item defines a recursive helper in its own block; the scopes are
  // freed as the blocks end (checked by the leak sanitizer in CI).
  Value r = run(u"[1..2000].($f := function($n){ $n <= 0 ? 0 : 1 + $f($n - 1) }; $f(3))");
  EXPECT_EQ(r.asArray().size(), 2000u);
}

}  // namespace
}  // namespace orvane
