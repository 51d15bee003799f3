// The relevance types "processor" and "cpupackage": each processor by its 1-based index among
// the existing processor ids (id, state, type, FPU types, clock, brand and its tidied family
// name) and the processor packages as a whole (packages, cores and threads). Records asked for
// by index and the package counts are kept in a process-wide cache for six hours.
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/os/inspected_system_facts.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

// Values come from two sources: per-processor facts read by probing ids, and chip statistics that
// give the package counts and the brand. ReadProcessorInfo joins them into a ProcessorRecord,
// which the property callbacks copy into the evaluator's result and later read field by field.
// Lookup by index goes through the shared `cache`, while iteration reads each processor afresh.
// The package values read counts that Packages must have loaded first. Expire drops the records
// and marks the counts for reloading, and the static object at the end registers all of this.
struct ProcessorRecord {
  std::uint32_t index = 0;
  // -1 marks a record that was never filled; Id and Index then throw NoSuchObject.
  std::int32_t processorId = -1;
  // 0 means unknown, and Speed then throws instead of answering zero hertz.
  std::int32_t clockMhz = 0;
  std::string state;
  std::string processorType;
  std::string fpuTypes;
  std::string brand;
  std::string familyName;
};

// The ids probed for one record.
constexpr std::int32_t kProcessorIdLimit = 4096;
constexpr std::int64_t kCacheLifetime = 21600000000;  // six hours in microseconds

// Raw tallies of on-line processors: all of them, those on the first chip seen, and those on that
// chip's first core. Packages, cores and threads are quotients of these, so the first chip and its
// first core stand for all the others.
struct PackageCounts {
  // Set even when the read failed; a `total` of 0 is what tells a failed read from a good one.
  bool loaded = false;
  std::uint32_t total = 0;
  std::uint32_t firstChip = 0;
  std::uint32_t firstCore = 0;
  std::string brand;  // replaced by each load that finds one, never cleared
};

// Process-wide, used by the evaluating thread alone.
struct ProcessorCache {
  // Filled by ProcessorAtIndex in the order of asking, at most one record for an index.
  std::vector<ProcessorRecord> records;
  PackageCounts counts;
  // False until the first Expire, which therefore drops whatever the time is.
  bool dropped = false;
  std::int64_t lastDrop = 0;
};
// Defined ahead of processorFile, so it is destroyed after it: the expiry hook is unregistered
// while the cache still exists.
ProcessorCache cache;

// Makes one pass over the statistics. For two chips of 8 cores with 2 threads each, total is 32,
// firstChip 16 and firstCore 2, which gives 32 / 16 = 2 packages, 16 / 2 = 8 cores and 2 threads
// per core.
void LoadProcessorCountsOnce() {
  PackageCounts& counts = cache.counts;
  if (counts.loaded) return;
  // Marked before the read, so a failure is not retried by every later question but stands, with
  // zero counts, until Expire clears the mark.
  counts.loaded = true;
  counts.total = counts.firstChip = counts.firstCore = 0;
  std::vector<CpuInfoStatistics> processors;
  if (!InspectedSystemFacts().CpuInfo(processors)) return;
  bool first = true;
  std::int64_t chip = 0;
  bool hasCore = false;
  std::int64_t core = 0;
  for (const CpuInfoStatistics& p : processors) {
    // Processors that are off-line or have no chip id are left out of every count, so the results
    // describe what is running, not what is fitted.
    if (p.state != "on-line" || !p.hasChipId) continue;
    ++counts.total;
    if (first) {
      first = false;
      chip = p.chipId;
      hasCore = p.hasCoreId;
      core = p.coreId;
    }
    // From here on only processors of the first chip count; the order of the statistics decides
    // which chip that is.
    if (p.chipId != chip) continue;
    ++counts.firstChip;
    // Processors without a core id match each other. Four of them on one chip give firstChip 4 and
    // firstCore 4, hence one core with four threads.
    const bool sameCore = p.hasCoreId == hasCore && (!hasCore || p.coreId == core);
    if (!sameCore) continue;
    ++counts.firstCore;
    if (p.hasBrand) counts.brand = p.brand;
  }
  // The read worked but no processor qualified: answer one package with one core and one thread.
  // It also keeps the divisors below from being zero after a successful read.
  if (counts.total == 0) counts.total = 1;
  if (counts.firstChip == 0) counts.firstChip = 1;
  if (counts.firstCore == 0) counts.firstCore = 1;
}

// Integer division. The divisor is 0 after a failed read, so callers test `total` first, as
// PackageValue and SmtEnabled do.
std::uint32_t PackageCount() { return cache.counts.total / cache.counts.firstChip; }
std::uint32_t CoresPerPackage() { return cache.counts.firstChip / cache.counts.firstCore; }
std::uint32_t ThreadsPerCore() { return cache.counts.firstCore; }

// Each trade mark gives way to a space, or to nothing when a space follows it already.
void RemoveMark(std::string& text, const std::string& mark) {
  // The search resumes where the mark stood. Each replacement is shorter than its mark, so the
  // loop ends.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    const bool spaceFollows = at + mark.size() < text.size() && text[at + mark.size()] == ' ';
    text.replace(at, mark.size(), spaceFollows ? "" : " ");
  }
}

// Leaves the text alone unless it starts with `prefix`; otherwise drops the prefix and everything
// from the first `cut` on.
void TakeOffPrefix(std::string& text, const std::string& prefix, const std::string& cut) {
  if (text.compare(0, prefix.size(), prefix) != 0) return;
  text.erase(0, prefix.size());
  if (const std::size_t at = text.find(cut); at != std::string::npos) text.erase(at);
}

// The marks must go first, since "Intel(R) " does not match the prefix "Intel ". "Intel(R) Xeon(R)
// CPU E5" becomes "Intel Xeon CPU E5", then "Xeon CPU E5", then "Xeon". A brand with neither
// prefix loses only its marks.
std::string FamilyNameOfBrand(std::string brand) {
  for (const char* mark : {"(R)", "(TM)", "(r)", "(tm)"}) RemoveMark(brand, mark);
  TakeOffPrefix(brand, "Intel ", " CPU");
  TakeOffPrefix(brand, "AMD ", " Processor");
  return brand;
}

const char* StateText(ProcessorStatus state) {
  switch (state) {
    case ProcessorStatus::Online: return "online";
    case ProcessorStatus::PowerOff: return "poweroff";
    case ProcessorStatus::Offline: return "offline";
    default: return "unknown";
  }
}

std::int64_t ConfiguredProcessors() { return InspectedSystemFacts().ConfiguredProcessors(); }

// Maps the 1-based index to a processor id by counting the ids that exist. With ids 0, 1, 4 and 5,
// index 3 is id 4. Every failure is NoSuchObject, so a returned record has a real processor id.
ProcessorRecord ReadProcessorInfo(std::uint32_t index) {
  ProcessorRecord record;
  record.index = index;
  const SystemFacts& facts = InspectedSystemFacts();
  if (index == 0 || index > facts.ConfiguredProcessors()) throw NoSuchObject();
  std::uint32_t counted = 0;
  std::int32_t id = 0;
  for (; id < kProcessorIdLimit; ++id) {
    // The status test comes first, so an id that does not exist is not counted. An off-line
    // processor exists and does count.
    if (facts.ProcessorOnline(id) != ProcessorStatus::NoSuchProcessor && ++counted == index) break;
  }
  // The loop ran out without a break: fewer ids exist below the limit than the index asks for.
  if (id == kProcessorIdLimit) throw NoSuchObject();
  ProcessorInfoFacts info;
  if (!facts.ProcessorInfo(id, info)) throw NoSuchObject();
  record.processorId = id;
  record.clockMhz = info.clockMhz;
  record.processorType = info.processorType;
  record.fpuTypes = info.fpuType;
  record.state = StateText(info.state);
  // The brand comes from the statistics and not from the processor's own facts, so every record
  // gets the same one. Without a brand both names stay empty.
  LoadProcessorCountsOnce();
  if (!cache.counts.brand.empty()) {
    record.brand = cache.counts.brand;
    record.familyName = FamilyNameOfBrand(record.brand);
  }
  return record;
}

// Indexes are checked as the 64-bit numbers they are: 2^32 + 1 is no processor.
int ProcessorAtIndex(void* result, std::int64_t index) {
  // Out of range is no value, not an error; MainProcessor turns the same answer into NoSuchObject.
  // The check also makes the narrowing cast below lossless.
  if (index <= 0 || index > ConfiguredProcessors()) return 0;
  const auto wanted = static_cast<std::uint32_t>(index);
  for (const ProcessorRecord& record : cache.records) {
    if (record.index == wanted) {
      new (result) ProcessorRecord(record);
      return 1;
    }
  }
  // The read may throw, and does so before anything is added, so a failure is never cached and the
  // next question tries again.
  cache.records.push_back(ReadProcessorInfo(wanted));
  // The evaluator gets its own copy, which outlives a later clearing of the cache.
  new (result) ProcessorRecord(cache.records.back());
  return 1;
}

int ProcessorWithIndex(void* result, void* index, void*, void*, void*) {
  return ProcessorAtIndex(result, ValueOf<std::int64_t>(index));
}
int MainProcessor(void* result, void*, void*, void*, void*) {
  if (!ProcessorAtIndex(result, 1)) throw NoSuchObject();
  return 1;
}

// The iteration state is the next index to read, set to 1 by FirstProcessor. It moves on before
// the read starts, so it has passed this processor even when the read throws.
int NextProcessor(void* result, void*, void*, void* state, void*) {
  auto& index = *static_cast<std::uint32_t*>(state);
  if (index > ConfiguredProcessors()) return 0;
  new (result) ProcessorRecord(ReadProcessorInfo(index++));
  return 1;
}
int FirstProcessor(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<std::uint32_t*>(state) = 1;
  return NextProcessor(result, argument, directObject, state, data);
}

// Values of a processor.

const ProcessorRecord& Processor(const void* value) { return ValueOf<ProcessorRecord>(value); }

// One callback for every text field: an empty field throws NoSuchObject instead of giving an empty
// string.
template <std::string ProcessorRecord::*Field>
int Text(void* result, void*, void* directObject, void*, void*) {
  const std::string& text = Processor(directObject).*Field;
  if (text.empty()) throw NoSuchObject();
  new (result) inspector_string(inspector_string::FromNormalized(UText(text)));
  return 1;
}
int FamilyName(void* result, void* index, void* directObject, void* state, void* data) {
  // No brand was found, so the processor type answers instead.
  if (Processor(directObject).familyName.empty())
    return Text<&ProcessorRecord::processorType>(result, index, directObject, state, data);
  return Text<&ProcessorRecord::familyName>(result, index, directObject, state, data);
}

std::int64_t Speed(const ProcessorRecord& p) {
  if (p.clockMhz == 0) throw NoSuchObject();
  // Widened before multiplying: 3000 MHz is 3000000000, more than 32 bits with a sign can hold.
  return static_cast<std::int64_t>(p.clockMhz) * 1000000;
}
std::int64_t Id(const ProcessorRecord& p) {
  if (p.processorId == -1) throw NoSuchObject();
  return p.processorId;
}
std::int64_t Index(const ProcessorRecord& p) {
  if (p.processorId == -1) throw NoSuchObject();
  return p.index;
}

// Values of the packages: none while the statistics could not be read.

int Packages(void* result, void*, void*, void*, void*) {
  // The counts are loaded here and not in the properties of the package, which rely on this call
  // having come first. The byte written only stands for the object.
  LoadProcessorCountsOnce();
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}
template <std::int64_t (*Count)()>
int PackageValue(void* result, void*, void*, void*, void*) {
  if (cache.counts.total == 0) return 0;
  *static_cast<std::int64_t*>(result) = Count();
  return 1;
}
std::int64_t Count() { return PackageCount(); }
std::int64_t Cores() { return CoresPerPackage(); }
// Threads of a whole package: 2 per core times 8 cores is 16.
std::int64_t Threads() { return static_cast<std::int64_t>(ThreadsPerCore()) * CoresPerPackage(); }
int SmtEnabled(void* result, void*, void*, void*, void*) {
  if (cache.counts.total == 0) return 0;
  *static_cast<unsigned char*>(result) = ThreadsPerCore() != 1 ? 1 : 0;
  return 1;
}
int NoValue(void*, void*, void*, void*, void*) { return 0; }

// The largest time asks every cache to drop everything, however recent its last drop.
void Expire(const std::int64_t* time, void*) {
  const std::int64_t now = *time;
  // Going back in time also counts as stale. After a drop at the largest time, lastDrop is that
  // time, so the next ordinary call drops once more and sets a usable time again. A difference of
  // exactly the lifetime is still fresh.
  const bool stale = !cache.dropped || now == std::numeric_limits<std::int64_t>::max() || now < cache.lastDrop ||
                     static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(cache.lastDrop) >
                         static_cast<std::uint64_t>(kCacheLifetime);
  if (!stale) return;
  cache.dropped = true;
  cache.lastDrop = now;
  cache.records.clear();
  // Only the mark is cleared. The old numbers stay readable for a package value until the next
  // load resets them.
  cache.counts.loaded = false;
}

void DestroyRecord(void* value) { static_cast<ProcessorRecord*>(value)->~ProcessorRecord(); }
void DestroyNothing(void*) {}

struct ProcessorFile {
  // The sizes match the two types and nineteen properties registered below; change them together.
  StaticRegistrations<2, 19> r;
  // Registered by address, so it must live as long as the registration; the destructor takes it
  // out again.
  CacheBlock cacheBlock;

  ProcessorFile() {
    const char* p = "processor";
    const char* package = "cpupackage";
    const char* s = "string";
    const char* i = "integer";
    const KeyCallback none = NoCacheHook;
    r.Type(p, sizeof(ProcessorRecord), nullptr, nullptr, DestroyRecord);
    r.Type(package, 1, nullptr, nullptr, DestroyNothing);
    RegisterCache(&cacheBlock, sizeof cacheBlock, Expire, nullptr);
    r.Property("main processor", "main processors", "", "", p, MainProcessor, nullptr, none);
    r.Property(p, "processors", i, "", p, ProcessorWithIndex, nullptr, none);
    r.PluralProperty(p, "processors", "", "", p, sizeof(std::uint32_t), FirstProcessor, NextProcessor, nullptr,
                     nullptr, PassThroughCacheHook);
    r.Property("type", "types", "", p, s, Text<&ProcessorRecord::processorType>, nullptr, none);
    r.Property("family", "families", "", p, s, Text<&ProcessorRecord::processorType>, nullptr, none);
    r.Property("model", "models", "", p, s, Text<&ProcessorRecord::processorType>, nullptr, none);
    r.Property("speed", "speeds", "", p, "hertz", OfDirectObject<&Speed>, nullptr, none);
    r.Property("id", "ids", "", p, i, OfDirectObject<&Id>, nullptr, none);
    r.Property("index", "indexes", "", p, i, OfDirectObject<&Index>, nullptr, none);
    r.Property("state", "states", "", p, s, Text<&ProcessorRecord::state>, nullptr, none);
    r.Property("fputype", "fputypes", "", p, s, Text<&ProcessorRecord::fpuTypes>, nullptr, none);
    r.Property("brand string", "brand strings", "", p, s, Text<&ProcessorRecord::brand>, nullptr, none);
    r.Property("family name", "family names", "", p, s, FamilyName, nullptr, none);
    r.Property(package, "cpupackages", "", "", package, Packages, nullptr, none);
    r.Property("count", "counts", "", package, i, PackageValue<&Count>, nullptr, none);
    r.Property("core", "cores", "", package, i, PackageValue<&Cores>, nullptr, none);
    r.Property("thread", "threads", "", package, i, PackageValue<&Threads>, nullptr, none);
    r.Property("smt capable", "smt capables", "", package, "boolean", NoValue, nullptr, none);
    r.Property("smt enabled", "smt enableds", "", package, "boolean", SmtEnabled, nullptr, none);
  }
  ~ProcessorFile() { UnregisterCache(&cacheBlock); }
};

const ProcessorFile processorFile;

}  // namespace
