#include "platform/slot_census.h"

const SlotCensus::Slot* SlotCensus::Find(std::string_view name) const {
  for (const Slot& slot : slots_)
    if (slot.name == name) return &slot;
  return nullptr;
}

std::vector<std::string> SlotCensus::EmptyNames() const {
  std::vector<std::string> names;
  for (const Slot& slot : slots_)
    if (!slot.filled) names.push_back(slot.name);
  return names;
}
