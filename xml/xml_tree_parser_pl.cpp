// Tree building for XMLTreeParserPL: a second top-level element takes over the root object,
// and children reuse the elements of an earlier document in order.
#include "xml/xml_tree_parser_pl.h"

#include "xml/xml_nesting.h"

void XMLTreeParserPL::StartElement(UText name, const XMLAttributePointerList& attributes) {
  if (stack_.empty()) {
    if (root_)
      root_->Reset(name, attributes);
    else
      root_ = std::make_unique<XMLElementPL>(name, attributes);
    stack_.push_back(root_.get());
    return;
  }
  if (stack_.size() >= kMaxXMLNestingDepth) throw XMLNestingTooDeep();
  stack_.push_back(&stack_.back()->AddChild(name, attributes));
}

void XMLTreeParserPL::EndElement(UText) {
  if (!stack_.empty()) stack_.pop_back();
}

void XMLTreeParserPL::Text(UText text) {
  if (!stack_.empty()) stack_.back()->AppendText(text);
}
