#include "parser/ast_dump.h"

#include <utility>
#include <vector>

namespace orvane {

std::string dumpAst(const NodePtr& root) {
  std::string out;
  std::vector<std::pair<const AstNode*, size_t>> stack;
  if (root) stack.push_back({root.get(), 0});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    out.append(depth * 2, ' ');
    out += node->toString();
    out += '\n';
    std::vector<NodePtr> children = childrenOf(*node);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({it->get(), depth + 1});
  }
  return out;
}

}  // namespace orvane
