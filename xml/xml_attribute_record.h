// One attribute of a tag as the tokenizer reads it (name, value after entity decoding), and
// the list of such records that the tokenizer hands to its handler with every tag.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"

struct XMLAttributeRecord {
  std::string name;
  std::string value;

  UText Name() const { return UText(name); }
  UText Value() const { return UText(value); }
};

// Points into the tokenizer's pool: valid only during the event that receives it.
using XMLAttributePointerList = std::vector<const XMLAttributeRecord*>;
