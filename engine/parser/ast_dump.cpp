/*
 * Prints a tree in pre-order from an explicit stack that holds the nodes still to print, each with
 * its depth.
 */
#include "parser/ast_dump.h"

#include <utility>
#include <vector>

namespace orvane {

std::string dumpAst(const NodePtr& root,
                    const std::function<std::string(std::string)>& lineText) {
  std::string out;
  std::vector<std::pair<const AstNode*, size_t>> stack;
  if (root) stack.push_back({root.get(), 0});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    out.append(depth * 2, ' ');
    out += lineText ? lineText(node->toString()) : node->toString();
    out += '\n';
    // Last child first, so the first child is popped next and its subtree is printed before its
    // siblings.
    for (size_t i = childCount(*node); i-- > 0;)
      stack.push_back({childAt(*node, i).get(), depth + 1});
  }
  return out;
}

}  // namespace orvane
