// The SAX parser's forwarding of tokenizer events, the tree parser, and ParseXMLDocument.
#include "xml/xml_document_parser.h"

#include "xml/xml_nesting.h"

namespace SimpleXML {

void SAXParser::StartElement(UText name, const XMLAttributePointerList& attributes) {
  XMLAttributeMap map;
  // A name that occurs twice keeps its last value.
  for (const XMLAttributeRecord* record : attributes) map.insert_or_assign(record->name, record->value);
  receiver_->StartElement(name, map);
}

void SAXParser::EndElement(UText) { receiver_->EndElement(); }

void SAXParser::Text(UText text) { receiver_->Text(text); }

bool SAXParser::DeclaresUTF8(const XMLAttributePointerList& attributes) {
  for (const XMLAttributeRecord* record : attributes) {
    if (record->name.IsEmpty() || !UTextEqualsIgnoringCase(record->Name(), "encoding")) continue;
    return !record->value.IsEmpty() && UTextEqualsIgnoringCase(record->Value(), "utf-8");
  }
  return false;
}

}  // namespace SimpleXML

void XMLTreeParser::StartElement(UText name, XMLAttributeMap& attributes) {
  if (stack_.empty()) {
    // A later top-level element replaces the earlier one.
    root_ = std::make_unique<XMLElement>(name, attributes);
    stack_.push_back(root_.get());
    return;
  }
  if (stack_.size() >= kMaxXMLNestingDepth) throw XMLNestingTooDeep();
  stack_.push_back(stack_.back()->AddChild(XMLElement(name, attributes)));
}

void XMLTreeParser::EndElement() {
  if (!stack_.empty()) stack_.pop_back();
}

void XMLTreeParser::Text(UText text) {
  if (!stack_.empty()) stack_.back()->AppendText(text);
}

namespace {

std::unique_ptr<XMLElement> Parse(UText document, bool whole) {
  XMLTreeParser tree;
  SimpleXML::SAXParser parser(tree);
  parser.ScanMarkup(document);
  std::unique_ptr<XMLElement> root = tree.TakeRoot();
  if (!root || (whole && !tree.AllEnded())) throw FormatError();
  return root;
}

}  // namespace

std::unique_ptr<XMLElement> ParseXMLDocument(UText document) { return Parse(document, false); }

std::unique_ptr<XMLElement> ParseWholeXMLDocument(UText document) { return Parse(document, true); }
