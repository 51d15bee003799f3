// XMLElementPL: the element tree of the compliance API's documents, built by XMLTreeParserPL.
// A parser fed a second document reuses the elements of the first in order (Reset and the
// reuse cursor), so a stream of similar documents allocates little.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "xml/duplicating_ptr.h"
#include "xml/xml_attribute_record.h"

class XMLElementPL {
 public:
  using ChildList = std::list<XMLElementPL>;

  XMLElementPL(UText name, const XMLAttributePointerList& attributes);
  XMLElementPL(UText name, const std::vector<XMLAttributeRecord>& attributes);
  XMLElementPL(const XMLElementPL& other);
  XMLElementPL& operator=(const XMLElementPL& other);
  ~XMLElementPL() = default;

  // A new name and attributes, an empty text; the children stay and are reused from the first.
  void Reset(UText name, const XMLAttributePointerList& attributes);
  // The element that is to hold a new child: the next reusable child, or a new last child.
  XMLElementPL& AddChild(UText name, const XMLAttributePointerList& attributes);
  XMLElementPL& AppendChildCopy(const XMLElementPL& element);
  // Destroys the children from the reuse cursor on, drops the cursor, returns the children.
  ChildList& ClearElements();

  // Attribute names compare ignoring ASCII case.
  bool HasAttribute(UText name) const;
  // The first matching attribute's value; empty when there is none.
  UText AttributeValue(UText name) const;

  UText Name() const { return name_.AsUText(); }
  const std::vector<XMLAttributeRecord>& Attributes() const { return attributes_; }
  UText Text() const { return text_.AsUText(); }
  void AppendText(UText text) { text_.Append(text); }
  // Empty when the element never had a child.
  const ChildList& Children() const;

 private:
  ChildList& OwnChildren();

  AutoUString<UTF8> name_;
  std::vector<XMLAttributeRecord> attributes_;
  AutoUString<UTF8> text_;
  DuplicatingPtr<ChildList> children_;
  // The next child to reuse; absent outside a reused parse.
  std::optional<ChildList::iterator> reuseCursor_;
};
