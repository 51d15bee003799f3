// The XML name rule the writers hold names to, and the failures for names that break it.
// Names that come out of a parsed document are checked too: the tokenizer takes any bytes.
#pragma once

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"

// Not empty; the first byte an ASCII letter, "_" or ":"; every further byte one of those,
// an ASCII digit, "-", "." or 0xB7.
bool IsValidXMLName(UText name);

struct InvalidXMLElementName : ExceptionPL {
  explicit InvalidXMLElementName(UText elementName);
};
struct InvalidXMLAttributeName : ExceptionPL {
  InvalidXMLAttributeName(UText elementName, UText attributeName);
};
