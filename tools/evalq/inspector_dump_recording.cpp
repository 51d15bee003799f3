// Recording what a compiled question used: every node reachable from the root once, breadth
// first, and for each property, cast, conversion and operator node its operand and result types.
#include <vector>

#include "relevance/engine/operator_nodes.h"
#include "relevance/engine/property_nodes.h"
#include "tools/evalq/inspector_dump.h"

namespace {

std::string TypeName(const Expression* node) {
  return node && node->ResultType() ? std::string(node->ResultType()->Name().View()) : std::string();
}

struct ChildCollector : ExpressionVisitor {
  std::vector<Expression*> children;
  void Visit(Expression* node) override {
    if (node) children.push_back(node);
  }
};

}  // namespace

void EVALQExpressionVisitor::Visit(Expression* root) {
  if (!root || walked_.count(root)) return;
  std::vector<Expression*> nodes{root};
  walked_.insert(root);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ChildCollector collector;
    nodes[i]->VisitChildren(collector);
    for (Expression* child : collector.children) {
      if (walked_.insert(child).second) nodes.push_back(child);
    }
  }
  for (Expression* node : nodes) {
    std::string result = TypeName(node);
    if (auto* property = dynamic_cast<PropertyExpression*>(node)) {
      RecordProperty(std::string(property->Name().View()), TypeName(property->DirectObject()), result);
    } else if (auto* conversion = dynamic_cast<ConversionExpression*>(node)) {
      RecordCast(std::string(conversion->CastName().View()), TypeName(conversion->Operand()), result);
    } else if (auto* unary = dynamic_cast<UnaryOperatorExpression*>(node)) {
      RecordUnaryOperator(unary->Record() ? unary->Record()->number : 0, TypeName(unary->Operand()), result);
    } else if (auto* binary = dynamic_cast<BinaryOperatorExpression*>(node)) {
      RecordBinaryOperator(binary->Number(), TypeName(binary->Left()), TypeName(binary->Right()), result);
    }
  }
}
