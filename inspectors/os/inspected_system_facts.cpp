// One process-wide pointer, swapped by scopes.
#include "inspectors/os/inspected_system_facts.h"

#include <atomic>

namespace {
std::atomic<const SystemFacts*> replacedFacts{nullptr};
}  // namespace

const SystemFacts& InspectedSystemFacts() {
  const SystemFacts* facts = replacedFacts.load();
  return facts ? *facts : RunningSystemFacts();
}

ScopedInspectedSystemFacts::ScopedInspectedSystemFacts(const SystemFacts& facts)
    : saved_(replacedFacts.exchange(&facts)) {}
ScopedInspectedSystemFacts::~ScopedInspectedSystemFacts() { replacedFacts.store(saved_); }
