// The report writer's view of a report property list: each entry answers the question of its
// key (result id, or property id for a context-site list); its data word holds the sequence
// number of the report that last carried a change, its first spare byte the timed flag.
#pragma once

#include "agent/formats/report_file.h"
#include "sites/content/report_property_list.h"

class PropertyListMarks : public PropertyChangeMarks {
 public:
  explicit PropertyListMarks(ReportPropertyList& list) : list_(list) {}

  std::vector<std::uint64_t> QuestionIds() const override;
  bool Contains(std::uint64_t id) const override { return Find(id) != nullptr; }
  std::uint32_t ChangeSequence(std::uint64_t id) const override { return list_.Data(id); }
  void SetChangeSequence(std::uint64_t id, std::uint32_t sequence) override { list_.SetData(id, sequence); }
  bool KeepStatistics(std::uint64_t id) const override;
  bool Timed(std::uint64_t id) const override;
  void SetTimed(std::uint64_t id) override;

 private:
  std::uint64_t KeyOf(const ReportPropertyList::PropertyEntry& entry) const {
    return list_.mode == 1 ? entry.resultId : entry.propertyId;
  }
  ReportPropertyList::PropertyEntry* Find(std::uint64_t id) const;

  ReportPropertyList& list_;
};
