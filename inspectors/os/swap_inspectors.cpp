// The relevance type "swap": the swap space's total, used and free bytes, from two readings
// of the cumulative "vminfo" counters one second apart. A sample costs that second, so one is
// shared by the whole process for ten minutes.
#include <cstdint>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/os/inspected_system_facts.h"
#include "relevance/datetime/date_time.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

constexpr std::int64_t kSampleLifetime = 600000000;  // ten minutes in microseconds

// -1 stands for an amount no sample has given yet.
struct SwapValue {
  std::int64_t total = -1;
  std::int64_t used = -1;
  std::int64_t free = -1;
};

// Process-wide, used by the evaluating thread alone.
struct SwapSample {
  SwapValue amounts;
  bool valid = false;
  std::int64_t time = 0;
};
SwapSample sample;

// A failed reading keeps what the last good sample gave and leaves the sample invalid.
SwapValue SampleVminfoKstat() {
  if (sample.valid) return sample.amounts;
  const SystemFacts& facts = InspectedSystemFacts();
  const std::int64_t page = facts.PageSize();
  SwapCounters first, second;
  if (page <= 0 || !facts.ReadSwapCounters(first)) return sample.amounts;
  facts.Sleep(1000);
  if (!facts.ReadSwapCounters(second)) return sample.amounts;
  const auto pageSize = static_cast<std::uint64_t>(page);
  const std::uint64_t total = pageSize * ((second.reserved - first.reserved) + (second.available - first.available));
  const std::uint64_t used = pageSize * (second.allocated - first.allocated);
  sample.amounts.total = static_cast<std::int64_t>(total);
  sample.amounts.used = static_cast<std::int64_t>(used);
  sample.amounts.free = static_cast<std::int64_t>(total - used);
  sample.valid = true;
  sample.time = CurrentTimeValue();
  return sample.amounts;
}

template <std::int64_t SwapValue::*Field>
std::int64_t Amount(const SwapValue& swap) {
  if (swap.*Field == -1) throw NoSuchObject();
  return swap.*Field;
}

// A clock set back, or a sample older than ten minutes, makes the next "swap" sample again.
void Expire(const std::int64_t* time, void*) {
  if (*time < sample.time || *time - sample.time > kSampleLifetime) sample.valid = false;
}

struct SwapFile {
  StaticRegistrations<1, 5> r;
  CacheBlock cacheBlock;

  SwapFile() {
    const char* t = "swap";
    const char* i = "integer";
    r.Type(t, sizeof(SwapValue), nullptr, nullptr);
    RegisterCache(&cacheBlock, sizeof cacheBlock, Expire, nullptr);
    r.Property(t, "swaps", "", "", t, World<&SampleVminfoKstat>, nullptr, NoCacheHook);
    r.Property("size", "sizes", "", t, i, OfDirectObject<&Amount<&SwapValue::total>>);
    r.Property("total amount", "total amounts", "", t, i, OfDirectObject<&Amount<&SwapValue::total>>);
    r.Property("used amount", "used amounts", "", t, i, OfDirectObject<&Amount<&SwapValue::used>>);
    r.Property("free amount", "free amounts", "", t, i, OfDirectObject<&Amount<&SwapValue::free>>);
  }
  ~SwapFile() { UnregisterCache(&cacheBlock); }
};

const SwapFile swapFile;

}  // namespace
