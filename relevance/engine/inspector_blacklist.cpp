// Building and consulting the blacklist; descriptions are compared byte for byte.
#include "relevance/engine/inspector_blacklist.h"

#include "platform/ascii.h"

std::string DescribeOperation(UText name, UText indexTypeName, UText directObjectTypeName) {
  std::string text = name.ToStdString();
  if (!indexTypeName.IsEmpty()) text += " <" + indexTypeName.ToStdString() + ">";
  if (!directObjectTypeName.IsEmpty()) text += " of <" + directObjectTypeName.ToStdString() + ">";
  return text;
}

std::string DescribeCast(UText operandTypeName, UText castName) {
  return "<" + operandTypeName.ToStdString() + "> as " + castName.ToStdString();
}

InspectorBlacklist::InspectorBlacklist(UText text) {
  // Blanks are trimmed at the ends of an entry only: inside it they must be those of the
  // description, so a misspaced entry matches nothing (and is reported as unmatched).
  const CharacterSet& blanks = WhitespaceSet();
  const char* p = text.begin;
  while (p < text.end) {
    const char* end = p;
    while (end < text.end && *end != ';') ++end;
    const char* first = p;
    const char* last = end;
    while (first < last && blanks.Contains(static_cast<unsigned char>(*first))) ++first;
    while (last > first && blanks.Contains(static_cast<unsigned char>(last[-1]))) --last;
    if (first < last) {
      std::string entry;
      entry.reserve(static_cast<std::size_t>(last - first));
      for (const char* c = first; c < last; ++c) entry.push_back(static_cast<char>(Ascii::ToLower(static_cast<unsigned char>(*c))));
      entries_.insert(std::move(entry));
    }
    p = end < text.end ? end + 1 : end;
  }
}

bool InspectorBlacklist::Contains(const std::string& description) {
  if (!entries_.count(description)) return false;
  matched_.insert(description);
  return true;
}

bool InspectorBlacklist::ContainsOperation(UText name, UText indexTypeName, UText directObjectTypeName) {
  return !IsEmpty() && Contains(DescribeOperation(name, indexTypeName, directObjectTypeName));
}

bool InspectorBlacklist::ContainsCast(UText operandTypeName, UText castName) {
  return !IsEmpty() && Contains(DescribeCast(operandTypeName, castName));
}

void InspectorBlacklist::ReportUnmatched(InspectorBlacklistLog& log) const {
  for (const std::string& entry : entries_) {
    if (!matched_.count(entry)) log.ReportUnmatchedEntry(UText(entry));
  }
}
