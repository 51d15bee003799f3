// XMLElement: child and attribute lookup, text access and the copying accessors.
#include "xml/xml_element.h"

#include "platform/local_text.h"

XMLElement::XMLElement(UText name, const XMLAttributeMap& attributes) : name_(name), attributes_(attributes) {}

XMLElement::XMLElement(const char* localName, const XMLAttributeMap& attributes)
    : name_(UText(LocalText::Local8BitToUTF8(UText(localName)))), attributes_(attributes) {}

const XMLElement* XMLElement::FindChild(UText name) const {
  for (const XMLElement& child : children_)
    if (UTextEquals(child.Name(), name)) return &child;
  return nullptr;
}

XMLElement& XMLElement::Child(UText name) {
  return const_cast<XMLElement&>(static_cast<const XMLElement*>(this)->Child(name));
}

const XMLElement& XMLElement::Child(UText name) const {
  const XMLElement* child = FindChild(name);
  if (!child) throw NoSuchChildElement();
  return *child;
}

bool XMLElement::HasChild(UText name) const { return FindChild(name) != nullptr; }

XMLElement* XMLElement::AddChild(const XMLElement& child) {
  children_.push_back(child);
  return &children_.back();
}

bool XMLElement::HasAttribute(UText name) const { return attributes_.find(name) != attributes_.end(); }

UText XMLElement::GetAttribute(UText name) const {
  auto found = attributes_.find(name);
  if (found == attributes_.end()) throw NoSuchAttribute();
  return found->second.AsUText();
}

XMLElement& XMLElement::SetAttribute(UText name, UText value) {
  auto found = attributes_.find(name);
  if (found == attributes_.end()) found = attributes_.emplace(XMLText(name), XMLText()).first;
  found->second = value;
  return *this;
}

UText XMLElement::Text() const {
  if (text_.empty()) return UText();
  return UText(text_.data(), text_.size());
}

std::string XMLElement::TextAsLocal8Bit() const { return LocalText::UTF8ToLocal8Bit(Text()); }
