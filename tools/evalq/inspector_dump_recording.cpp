// Recording what a compiled question used: every node reachable from the root once, breadth
// first, and for each property, cast, conversion and operator node its operand and result types.
#include <vector>

#include "relevance/engine/operator_nodes.h"
#include "relevance/engine/property_nodes.h"
#include "relevance/engine/type_info.h"
#include "tools/evalq/inspector_dump.h"

namespace {

// A registered type's name; the world's is empty.
std::string TypeName(const TypeInfo* type) { return type ? std::string(type->Name().View()) : std::string(); }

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
  // The types are those the bound registration names, not those of the operand nodes: a
  // property inherited from a parent type is listed under the parent, and a property of the
  // world that takes an argument under the world.
  for (Expression* node : nodes) {
    if (auto* property = dynamic_cast<PropertyExpression*>(node)) {
      if (const PropertyRecord* r = property->Record())
        RecordProperty(std::string(property->Name().View()), TypeName(r->directObjectType), TypeName(r->resultType));
    } else if (auto* conversion = dynamic_cast<ConversionExpression*>(node)) {
      if (const CastRecord* r = conversion->Record())
        RecordCast(std::string(conversion->CastName().View()), TypeName(r->operandType), TypeName(r->resultType));
    } else if (auto* unary = dynamic_cast<UnaryOperatorExpression*>(node)) {
      if (const OperatorRecord* r = unary->Record())
        RecordUnaryOperator(r->number, TypeName(r->leftType), TypeName(r->resultType));
    } else if (auto* binary = dynamic_cast<BinaryOperatorExpression*>(node)) {
      if (const OperatorRecord* r = binary->Record())
        RecordBinaryOperator(binary->Number(), TypeName(r->leftType), TypeName(r->rightType), TypeName(r->resultType));
    }
  }
}
