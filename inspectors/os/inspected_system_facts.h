// The system facts that the operating-system inspectors read: the running system's, unless a
// scope below (a test's fixture tree) put others in place.
#pragma once

#include "platform/sys/system_facts.h"

const SystemFacts& InspectedSystemFacts();

class ScopedInspectedSystemFacts {
 public:
  explicit ScopedInspectedSystemFacts(const SystemFacts& facts);
  ~ScopedInspectedSystemFacts();
  ScopedInspectedSystemFacts(const ScopedInspectedSystemFacts&) = delete;
  ScopedInspectedSystemFacts& operator=(const ScopedInspectedSystemFacts&) = delete;

 private:
  const SystemFacts* saved_;
};
