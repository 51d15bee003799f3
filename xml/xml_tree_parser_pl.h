// XMLTreeParserPL: builds an XMLElementPL tree from the tokenizer's events, fed piecewise.
// It checks nothing: a caller treats the document as complete only when Root() exists and
// the node stack is empty. Nesting deeper than kMaxXMLNestingDepth raises XMLNestingTooDeep.
#pragma once

#include <memory>
#include <vector>

#include "xml/simple_xml_parser_pl.h"
#include "xml/xml_element_pl.h"

class XMLTreeParserPL : public SimpleXMLParserPL {
 public:
  XMLTreeParserPL() = default;
  ~XMLTreeParserPL() override = default;

  XMLElementPL* Root() const { return root_.get(); }
  const std::vector<XMLElementPL*>& NodeStack() const { return stack_; }
  bool IsComplete() const { return root_ && stack_.empty(); }
  // Empties the node stack without touching the tree.
  void ClearStack() { stack_.clear(); }

  void StartElement(UText name, const XMLAttributePointerList& attributes) override;
  void EndElement(UText name) override;
  void Text(UText text) override;

 private:
  std::unique_ptr<XMLElementPL> root_;
  std::vector<XMLElementPL*> stack_;
};
