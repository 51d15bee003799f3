// The relevance type "ram": the computer's physical memory, total, used and free, in bytes,
// from the system configuration values, read afresh by every "ram".
#include <cstdint>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/os/inspected_system_facts.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// -1 stands for a count that was not read.
struct RamValue {
  std::int64_t total = -1;
  std::int64_t used = -1;
  std::int64_t free = -1;
};

RamValue ReadRam() {
  const PhysicalMemoryFacts facts = InspectedSystemFacts().PhysicalMemory();
  if (facts.pageSize == -1 || facts.physicalPages == -1 || facts.availablePages == -1) throw NoSuchObject();
  RamValue ram;
  ram.total = facts.physicalPages * facts.pageSize;
  ram.free = facts.availablePages * facts.pageSize;
  ram.used = ram.total - ram.free;
  return ram;
}

template <std::int64_t RamValue::*Field>
std::int64_t Amount(const RamValue& ram) {
  if (ram.*Field == -1) throw NoSuchObject();
  return ram.*Field;
}

struct RamFile {
  StaticRegistrations<1, 6> r;
  RamFile() {
    const char* t = "ram";
    const char* i = "integer";
    r.Type(t, sizeof(RamValue), nullptr, nullptr);
    r.Property(t, "rams", "", "", t, World<&ReadRam>, nullptr, NoCacheHook);
    r.Property("random access memory", "random access memories", "", "", t, World<&ReadRam>, nullptr, NoCacheHook);
    r.Property("size", "sizes", "", t, i, OfDirectObject<&Amount<&RamValue::total>>);
    r.Property("total amount", "total amounts", "", t, i, OfDirectObject<&Amount<&RamValue::total>>);
    r.Property("used amount", "used amounts", "", t, i, OfDirectObject<&Amount<&RamValue::used>>);
    r.Property("free amount", "free amounts", "", t, i, OfDirectObject<&Amount<&RamValue::free>>);
  }
};

const RamFile ramFile;

}  // namespace
