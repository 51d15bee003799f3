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
  std::string entry;
  auto finish = [&] {
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (!entry.empty()) entries_.insert(entry);
    entry.clear();
  };
  for (const char* p = text.begin; p < text.end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == ';') {
      finish();
    } else if (WhitespaceSet().Contains(c)) {
      // Leading blanks vanish and a run of blanks inside an entry becomes one.
      if (!entry.empty() && entry.back() != ' ') entry.push_back(' ');
    } else {
      entry.push_back(static_cast<char>(Ascii::ToLower(c)));
    }
  }
  finish();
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
