// XMLElementPL: copying, reuse across documents and the case-insensitive attribute lookup.
#include "xml/xml_element_pl.h"

#include <iterator>

namespace {

const XMLElementPL::ChildList kNoChildren;

std::vector<XMLAttributeRecord> CopyRecords(const XMLAttributePointerList& attributes) {
  std::vector<XMLAttributeRecord> records;
  records.reserve(attributes.size());
  for (const XMLAttributeRecord* record : attributes) records.push_back(*record);
  return records;
}

}  // namespace

XMLElementPL::XMLElementPL(UText name, const XMLAttributePointerList& attributes)
    : name_(name), attributes_(CopyRecords(attributes)) {}

XMLElementPL::XMLElementPL(UText name, const std::vector<XMLAttributeRecord>& attributes)
    : name_(name), attributes_(attributes) {}

// The copy's cursor stands at the same place in the copy's own list.
XMLElementPL::XMLElementPL(const XMLElementPL& other)
    : name_(other.name_), attributes_(other.attributes_), text_(other.text_), children_(other.children_) {
  if (other.reuseCursor_) {
    auto distance = std::distance(other.children_->begin(), *other.reuseCursor_);
    reuseCursor_ = std::next(children_->begin(), distance);
  }
}

XMLElementPL& XMLElementPL::operator=(const XMLElementPL& other) {
  if (this != &other) {
    XMLElementPL copy(other);
    name_ = std::move(copy.name_);
    attributes_ = std::move(copy.attributes_);
    text_ = std::move(copy.text_);
    children_ = std::move(copy.children_);
    reuseCursor_ = copy.reuseCursor_;
  }
  return *this;
}

const XMLElementPL::ChildList& XMLElementPL::Children() const { return children_ ? *children_ : kNoChildren; }

XMLElementPL::ChildList& XMLElementPL::OwnChildren() {
  if (!children_) children_ = DuplicatingPtr<ChildList>(std::make_unique<ChildList>());
  return *children_;
}

void XMLElementPL::Reset(UText name, const XMLAttributePointerList& attributes) {
  attributes_.clear();
  attributes_ = CopyRecords(attributes);
  name_ = name;
  text_.Reset();
  reuseCursor_ = OwnChildren().begin();
}

XMLElementPL& XMLElementPL::AddChild(UText name, const XMLAttributePointerList& attributes) {
  if (reuseCursor_ && *reuseCursor_ != children_->end()) {
    XMLElementPL& reused = **reuseCursor_;
    ++*reuseCursor_;
    reused.Reset(name, attributes);
    return reused;
  }
  XMLElementPL fresh(name, attributes);
  return AppendChildCopy(fresh);
}

XMLElementPL& XMLElementPL::AppendChildCopy(const XMLElementPL& element) {
  ChildList& children = OwnChildren();
  children.push_back(element);
  // A reuse cursor at the end of the list stays at the end, past the new child.
  return children.back();
}

XMLElementPL::ChildList& XMLElementPL::ClearElements() {
  ChildList& children = OwnChildren();
  if (reuseCursor_) {
    children.erase(*reuseCursor_, children.end());
    reuseCursor_.reset();
  }
  return children;
}

bool XMLElementPL::HasAttribute(UText name) const {
  for (const XMLAttributeRecord& record : attributes_)
    if (UTextEqualsIgnoringCase(record.Name(), name)) return true;
  return false;
}

UText XMLElementPL::AttributeValue(UText name) const {
  for (const XMLAttributeRecord& record : attributes_)
    if (UTextEqualsIgnoringCase(record.Name(), name)) return record.Value();
  return UText();
}
