// The marks of a report property list, by the key its mode gives.
#include "agent/formats/property_list_marks.h"

ReportPropertyList::PropertyEntry* PropertyListMarks::Find(std::uint64_t id) const {
  for (auto& entry : list_.Entries())
    if (KeyOf(entry) == id) return &entry;
  return nullptr;
}

std::vector<std::uint64_t> PropertyListMarks::QuestionIds() const {
  std::vector<std::uint64_t> ids;
  for (const auto& entry : list_.Entries()) ids.push_back(KeyOf(entry));
  return ids;
}

bool PropertyListMarks::KeepStatistics(std::uint64_t id) const {
  const auto* entry = Find(id);
  return entry && entry->keepStatistics;
}

bool PropertyListMarks::Timed(std::uint64_t id) const {
  const auto* entry = Find(id);
  return entry && entry->spare != 0;
}

void PropertyListMarks::SetTimed(std::uint64_t id) {
  if (auto* entry = Find(id)) entry->spare = 1;
}
