// XMLElement: a parsed document of the user-interface protocol held by value, the root owning
// the whole tree; built by ParseXMLDocument and read through the accessors below. Names and
// values compare byte for byte. The parser validates nothing: readers check what they take.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/copied_ustring.h"

struct NoSuchChildElement : DebuggableException {};
struct NoSuchAttribute : DebuggableException {};

using XMLText = CopiedUString<UTF8>;

// The byte-wise order of attribute names; transparent, so UText keys are looked up directly.
struct XMLAttributeNameLess {
  using is_transparent = void;
  static UText Of(UText text) { return text; }
  static UText Of(const XMLText& text) { return text.AsUText(); }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return UText::Less(Of(a), Of(b));
  }
};

// Copies of a map share the heap buffers of its names and values (copy-on-write).
using XMLAttributeMap = std::map<XMLText, XMLText, XMLAttributeNameLess>;

class XMLElement {
 public:
  XMLElement() = default;
  XMLElement(UText name, const XMLAttributeMap& attributes);
  // `localName` is in the local 8-bit encoding (null is the empty name); raises the
  // converter's InvalidTextEncoding.
  XMLElement(const char* localName, const XMLAttributeMap& attributes);

  UText Name() const { return name_.AsUText(); }
  // Copies sharing the old name keep it.
  void SetName(UText name) { name_ = name; }

  bool HasChildren() const { return !children_.empty(); }
  const std::vector<XMLElement>& Children() const { return children_; }
  // The first child with exactly this name; NoSuchChildElement when there is none.
  XMLElement& Child(UText name);
  const XMLElement& Child(UText name) const;
  bool HasChild(UText name) const;
  // Appends a copy; the pointer stays valid until the next AddChild on this element.
  XMLElement* AddChild(const XMLElement& child);

  const XMLAttributeMap& Attributes() const { return attributes_; }
  bool HasAttribute(UText name) const;
  bool HasAttribute(const char* name) const { return HasAttribute(UText(name)); }
  // The value's bytes; NoSuchAttribute when the element has no attribute of that name.
  UText GetAttribute(UText name) const;
  UText GetAttribute(const char* name) const { return GetAttribute(UText(name)); }
  XMLElement& SetAttribute(UText name, UText value);
  // ParseBoolText of the text; of the attribute, false when the element has none (xml_bool.cpp).
  bool BoolValue() const;
  bool BoolAttribute(UText name) const;

  // The character data; the empty range with null pointers when there is none.
  UText Text() const;
  void AppendText(UText bytes) { text_.insert(text_.end(), bytes.begin, bytes.begin + bytes.Length()); }
  // Raises the converter's failure for text the local encoding cannot hold.
  std::string TextAsLocal8Bit() const;

  // Each replaces the target's content; the attribute form leaves it unchanged and raises
  // NoSuchAttribute when the attribute is missing.
  void CopyTextInto(AutoUString<UTF8>& target) const { target = Text(); }
  void CopyTextInto(XMLText& target) const { target = Text(); }
  void CopyAttributeInto(UText name, AutoUString<UTF8>& target) const { target = GetAttribute(name); }
  void CopyAttributeInto(UText name, XMLText& target) const { target = GetAttribute(name); }

 private:
  const XMLElement* FindChild(UText name) const;

  XMLText name_;
  XMLAttributeMap attributes_;
  std::vector<char> text_;
  std::vector<XMLElement> children_;
};
