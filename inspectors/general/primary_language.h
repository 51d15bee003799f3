// The value of the relevance type "primary language": a language as its two-letter ISO 639
// code, which the language properties make and the type's "string" cast names in English.
#pragma once

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

struct PrimaryLanguage {
  AutoUString<UTF8> code;

  // Constructs a value holding a copy of `code` in an evaluator's result buffer.
  static void Make(void* result, UText code);
};
