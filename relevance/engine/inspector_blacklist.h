// Descriptions of properties and casts ("length of <string>", "<string> as integer") and the
// inspector blacklist: the set of descriptions an administrator switched off, parsed from a
// text of entries separated by semicolons.
#pragma once

#include <set>
#include <string>

#include "platform/text_range.h"

// name, " <index type>" when there is one, " of <direct-object type>" when there is one.
std::string DescribeOperation(UText name, UText indexTypeName, UText directObjectTypeName);
// "<operand type> as " and the cast name.
std::string DescribeCast(UText operandTypeName, UText castName);

// Where the registry's build reports what the blacklist switched off.
class InspectorBlacklistLog {
 public:
  virtual ~InspectorBlacklistLog() = default;
  // One blacklisted property or cast, by its description.
  virtual void Report(UText description) = 0;
  // An entry of the blacklist text that describes no registered property or cast.
  virtual void ReportUnmatchedEntry(UText entry) { (void)entry; }
};

class InspectorBlacklist {
 public:
  // Entries are trimmed of blanks at both ends and lowered (A-Z only); empty entries are
  // dropped.
  explicit InspectorBlacklist(UText text);

  bool IsEmpty() const { return entries_.empty(); }
  std::size_t Count() const { return entries_.size(); }
  bool ContainsOperation(UText name, UText indexTypeName, UText directObjectTypeName);
  bool ContainsCast(UText operandTypeName, UText castName);
  // Tells the log of every entry that no Contains question has matched.
  void ReportUnmatched(InspectorBlacklistLog& log) const;

 private:
  bool Contains(const std::string& description);

  std::set<std::string> entries_;
  std::set<std::string> matched_;
};
