// What the reader is asked to build for a query: the members a query can
// reach by name, whole where it uses a value as a whole, and the full read
// wherever it could see more. The case tables run every query read each
// way (see case_table.h); these pin the projection itself.
#include <gtest/gtest.h>

#include <string>

#include "orvane/json.h"
#include "orvane/jsonata.h"
#include "orvane/text.h"

using namespace orvane;

namespace {

// {name: inner, ...} with "*" for a whole value; "full" for the full read.
std::string shown(const JsonProjection& p) {
  if (p.whole) return "*";
  std::string out = "{";
  for (const auto& [name, child] : p.members) {
    if (out.size() > 1) out += ", ";
    out += name + ": " + shown(child);
  }
  return out + "}";
}

std::string projectionText(const std::string& expression) {
  std::string out;
  runWithEvaluationStack([&] {
    Jsonata query(fromUtf8(expression));
    auto p = query.inputProjection();
    out = p ? shown(*p) : "full";
    return Value();
  });
  return out;
}

struct Case {
  const char* expression;
  const char* projection;
};

void expectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(projectionText(c.expression), c.projection) << c.expression;
}

TEST(Projection, NamedPathsAreBuiltAndTheirEndsWhole) {
  expectAll({
      {"orders.products.price", "{orders: {products: {price: *}}}"},
      {"orders[total > 100].id", "{orders: {id: *, total: *}}"},
      {"$sum(orders.products.(price * qty))", "{orders: {products: {price: *, qty: *}}}"},
      {"orders{customer: $sum(total)}", "{orders: {customer: *, total: *}}"},
      {"orders^(>total).id", "{orders: {id: *, total: *}}"},
      {"orders.{\"id\": id, \"n\": $count(products)}", "{orders: {id: *, products: {}}}"},
      {"a.\"b c\".d", "{a: {b c: {d: *}}}"},
      {"$$.a.b", "{a: {b: *}}"},
      {"$.a", "{a: *}"},
      {"a[0].b", "{a: {b: *}}"},
      {"a[b = \"x\"][c > 1]", "{a: *}"},
      {"($x := a.b; $x.c + d)", "{a: {b: {c: *}}, d: *}"},
      {"a ? b.c : d", "{a: *, b: {c: *}, d: *}"},
      {"a.b ~> $uppercase()", "{a: {b: *}}"},
      {"a#$i[$i < 2].b", "{a: {b: *}}"},
      {"[a, b.c]", "{a: *, b: {c: *}}"},
      {"$exists(a.b) and $type(c) = \"array\"", "{a: {b: {}}, c: {}}"},
      {"\"text\" & 1", "{}"},
  });
}

TEST(Projection, WhatSeesMoreThanItsNamesReadsEverything) {
  expectAll({
      {"$", "full"},
      {"$$", "full"},
      // Over a null member "$" is the whole input again.
      {"a.$", "full"},
      {"a.b.($)", "full"},
      {"*", "full"},
      {"a.*.b", "{a: *}"},
      {"**.b", "full"},
      {"a.b.%.c", "full"},
      {"$keys($)", "full"},
      {"$string()", "full"},
      {"a.$string()", "{a: *}"},
      {"a.$string(x)", "{a: *}"},
      {"a.b.$keys(c)", "{a: {b: *}}"},
      {"a.$count(b)", "{a: {b: {}}}"},
      {"$map(a, function($v) { $v.b })", "full"},
      {"$f := function($v) { $v }", "full"},
      {"$eval(\"a\")", "full"},
      {"a@$x.b", "full"},
      {"$ ~> |a|{\"b\": 1}|", "full"},
      {"$substring(?, 1)", "full"},
      {"{\"k\": $}", "full"},
      {"a.b = $", "full"},
  });
}

}  // namespace
