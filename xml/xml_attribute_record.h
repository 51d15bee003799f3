// One attribute of a tag as the tokenizer reads it (name, value after entity decoding), and
// the list of such records that the tokenizer hands to its handler with every tag. The texts
// are copy-on-write, so a handler's copies share their heap buffers.
#pragma once

#include <vector>

#include "platform/text_range.h"
#include "text/strings/copied_ustring.h"

struct XMLAttributeRecord {
  CopiedUString<UTF8> name;
  CopiedUString<UTF8> value;

  UText Name() const { return name.AsUText(); }
  UText Value() const { return value.AsUText(); }
};

// Points into the tokenizer's pool: valid only during the event that receives it.
using XMLAttributePointerList = std::vector<const XMLAttributeRecord*>;
