#include "actions/script/prefix_set.h"

#include "text/strings/text_range_utilities.h"

bool StartsWithAnyPrefix(const TextMapHolder* holder, UText text) {
  if (!holder) return true;
  const UText trimmed = TrimLeadingWhitespace(text);
  for (const std::string& prefix : holder->Texts())
    if (UTextStartsWith(trimmed, UText(prefix))) return true;
  return false;
}
