// What a query can see of its input document, found from its syntax tree
// before the document is read, so the reader can build only that.
//
//   std::shared_ptr<const JsonProjection> p = projectionFor(*ast);  // Jsonata::inputProjection
//   JsonReadOptions options;
//   options.projection = p.get();          // nullptr: read the whole document
//   Value doc = parseJson(text, options);
//   Value r = query.evaluate(doc);         // the same result as on the full read
//
// The projection lists, per object level, the members whose values the
// query can reach by name (orders -> total, id); a value the query uses as a
// whole (a result, an operand, a function's argument) is read complete.
// Wherever the query could see more than its named paths (a lambda, "%",
// a focus binding, a transform, $eval, a callee that is not a built-in
// function, a name that does not survive as UTF-8) the answer is nullptr,
// the full read, which is always correct.
#pragma once

#include <memory>

#include "orvane/json.h"
#include "parser/ast.h"

namespace orvane {

std::shared_ptr<const JsonProjection> projectionFor(const AstNode& root);

}  // namespace orvane
