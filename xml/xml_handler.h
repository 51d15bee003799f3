// The events of the XML tokenizer. Every name, text and attribute points into the
// tokenizer's buffers and is valid only during the call; a handler copies what it keeps.
// The tokenizer checks nothing, so a handler validates whatever it takes from the events.
#pragma once

#include "platform/text_range.h"
#include "xml/xml_attribute_record.h"

class XMLHandler {
 public:
  virtual ~XMLHandler() = default;
  // A start tag's ">" was read; an empty element "<a/>" gives its start and its end at once.
  virtual void StartElement(UText name, const XMLAttributePointerList& attributes) = 0;
  // An end tag, or the end of an empty element, was read.
  virtual void EndElement(UText name) = 0;
  virtual void Text(UText text) = 0;
  // A tag whose name begins with "?": the XML declaration and processing instructions.
  virtual void ProcessingInstruction(UText name, const XMLAttributePointerList& attributes) = 0;
};
