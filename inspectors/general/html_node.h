// The node of ropes and html values: a text between the text of a child node and that of a
// next node. Nodes never change once made and share the nodes they refer to by count, so a
// value can be an operand of any number of concatenations and outlive the values it was
// built from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/sharing/sharing_ptr.h"
#include "relevance/types/inspector_string.h"

class HtmlNode {
 public:
  using Ptr = SharingPtr<const HtmlNode>;

  // A leaf: the text alone.
  explicit HtmlNode(const inspector_string& text) : text_(text) {}
  HtmlNode(Ptr child, const inspector_string& text, Ptr next)
      : child_(std::move(child)), text_(text), next_(std::move(next)) {}

  static Ptr Leaf(const inspector_string& text) { return Ptr(new HtmlNode(text)); }
  static Ptr Make(Ptr child, const inspector_string& text, Ptr next) {
    return Ptr(new HtmlNode(std::move(child), text, std::move(next)));
  }

  const Ptr& Child() const { return child_; }
  UText OwnText() const { return text_.View(); }
  const Ptr& Next() const { return next_; }

  bool IsLeaf() const { return !child_ && !next_; }

  // Bytes of the text of this node's chain with every descendant.
  std::uint64_t SubtreeTextLength() const;
  // That text, copied once.
  std::string SubtreeText() const;
  // That text as a string value; a leaf's value shares the leaf's text.
  inspector_string Flatten() const;
  // That text appended to `out`.
  void AppendTree(std::string& out) const;
  // That text written into `out`, whose begin advances; each piece is cut short at its end.
  void WriteTree(MutableUText& out) const;

  // Calls `visit` with each piece of the text in order, without recursion, until it answers
  // false; true when every piece was visited.
  template <typename Visit>
  bool VisitPieces(Visit&& visit) const {
    if (IsLeaf()) return text_.View().IsEmpty() || visit(text_.View());
    struct Step {
      const HtmlNode* node;
      bool childDone;
    };
    std::vector<Step> steps{{this, false}};
    while (!steps.empty()) {
      const Step step = steps.back();
      steps.pop_back();
      if (!step.childDone) {
        steps.push_back({step.node, true});
        if (step.node->child_) steps.push_back({step.node->child_.Get(), false});
        continue;
      }
      if (!step.node->text_.View().IsEmpty() && !visit(step.node->text_.View())) return false;
      if (step.node->next_) steps.push_back({step.node->next_.Get(), false});
    }
    return true;
  }

 private:
  Ptr child_;
  inspector_string text_;
  Ptr next_;
};
