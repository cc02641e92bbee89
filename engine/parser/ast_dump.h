// A syntax tree as text: one node per line in its text form, indented two
// spaces per level, children in field order (see childrenOf in ast.h).
//
//   dumpAst(parseExpression(u"a.b")) ==
//       "PathNode()\n"
//       "  NameNode(a)\n"
//       "  NameNode(b)\n"
//
// Works on trees of any depth (no recursion).
#pragma once

#include <functional>
#include <string>

#include "parser/ast.h"

namespace orvane {

// Every line, the last one included, ends with "\n". With lineText, each
// node's text form is passed through it first (for example to escape a line
// break that a string literal holds).
std::string dumpAst(const NodePtr& root,
                    const std::function<std::string(std::string)>& lineText = {});

}  // namespace orvane
