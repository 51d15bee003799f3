// ParseXMLDocument: a whole in-memory document to an XMLElement tree, through the tokenizer,
// the SAX parser (tokenizer events to XMLReceiver events with the attributes in a map) and
// the tree parser. Lenient: the only document refused is one that starts no element.
#pragma once

#include <memory>
#include <vector>

#include "data/files/format_error.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "xml/simple_xml_parser_pl.h"
#include "xml/xml_element.h"

// The document yields no element.

class XMLReceiver {
 public:
  virtual ~XMLReceiver() = default;
  virtual void StartElement(UText name, XMLAttributeMap& attributes) = 0;
  // The innermost open element ends; end tags are not matched against it.
  virtual void EndElement() = 0;
  virtual void Text(UText text) = 0;
};

namespace SimpleXML {

class SAXParser : public SimpleXMLParserPL {
 public:
  explicit SAXParser(XMLReceiver& receiver) : receiver_(&receiver) {}

  void StartElement(UText name, const XMLAttributePointerList& attributes) override;
  void EndElement(UText name) override;
  void Text(UText text) override;
  // Processing instructions and the XML declaration are ignored (the inherited no-op).

  // True when the first "encoding" attribute (name without regard to case, empty names
  // skipped) has the value "utf-8" without regard to case.
  static bool DeclaresUTF8(const XMLAttributePointerList& attributes);

 private:
  XMLReceiver* receiver_;
};

}  // namespace SimpleXML

// Builds the tree; nesting deeper than kMaxXMLNestingDepth raises XMLNestingTooDeep.
class XMLTreeParser : public XMLReceiver {
 public:
  void StartElement(UText name, XMLAttributeMap& attributes) override;
  void EndElement() override;
  void Text(UText text) override;

  // The root, handed over to the caller; null when no element started.
  std::unique_ptr<XMLElement> TakeRoot() { return std::move(root_); }
  // True when every element started has ended.
  bool AllEnded() const { return stack_.empty(); }

 private:
  std::unique_ptr<XMLElement> root_;
  // Outermost first; points into the tree owned by root_. Only the top ever gains children,
  // so the pointers below it stay valid.
  std::vector<XMLElement*> stack_;
};

// The root element of `document`, owned by the caller. FormatError when no element starts.
std::unique_ptr<XMLElement> ParseXMLDocument(UText document);
// The same, but a document that ends inside an element (one cut off) raises FormatError too.
std::unique_ptr<XMLElement> ParseWholeXMLDocument(UText document);
