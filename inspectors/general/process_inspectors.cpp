// The "process" type: every listed process, the processes of a name, the process of an id,
// and per process its name, ids, users and image file. Everything is read from the process
// facts at the moment a value is made.
#include <atomic>
#include <charconv>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "data/system/boot_and_process_facts.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/process_record.h"
#include "inspectors/general/user_value.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"
#include "text/strings/local_conversions.h"

namespace ProcessInspectors {

namespace {

std::atomic<const ProcessFacts*> replacedFacts{nullptr};

// The leading decimal digits of the text as a number; -1 when there are none or too many.
std::int32_t LeadingNumber(const std::string& text) {
  std::int32_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end != text.data() ? value : -1;
}

}  // namespace

ProcessRecord::ProcessRecord(std::string name, std::string pidText, std::int64_t parentId, std::int64_t userId,
                             std::int64_t effectiveUserId)
    : name_(std::move(name)),
      pidText_(std::move(pidText)),
      parentId_(parentId),
      userId_(userId),
      effectiveUserId_(effectiveUserId),
      pidNumber_(LeadingNumber(pidText_)) {}

std::optional<ProcessRecord> ProcessRecord::ForListedProcess(std::int64_t pid, const ProcessFacts& facts) {
  char name[1024];
  std::int64_t parent, user, effectiveUser;
  if (!ReadProcessPsinfo(pid, name, sizeof name, parent, user, effectiveUser, facts)) {
    if (!facts.ProcessExists(pid)) return std::nullopt;
    return ProcessRecord("unnamed", std::to_string(pid), -1, -1, -1);
  }
  return ProcessRecord(name, std::to_string(pid), parent, user, effectiveUser);
}

std::optional<ProcessRecord> ProcessRecord::ForPid(std::int32_t pid, const ProcessFacts& facts) {
  char name[1024];
  std::int64_t parent, user, effectiveUser;
  if (!ReadProcessPsinfo(pid, name, sizeof name, parent, user, effectiveUser, facts)) return std::nullopt;
  return ProcessRecord(name, std::to_string(pid), parent, user, effectiveUser);
}

const ProcessFacts& InspectedProcessFacts() {
  const ProcessFacts* facts = replacedFacts.load();
  return facts ? *facts : SystemProcessFacts();
}

std::optional<ProcessRecord> FirstListedProcess(const std::function<bool(const ProcessRecord&)>& matches) {
  const ProcessFacts& facts = InspectedProcessFacts();
  for (const std::int64_t pid : facts.ProcessIds()) {
    if (pid <= 0) continue;
    std::optional<ProcessRecord> record = ProcessRecord::ForListedProcess(pid, facts);
    if (record && matches(*record)) return record;
    InspectorInterrupter::Check();
  }
  return std::nullopt;
}

ScopedInspectedProcessFacts::ScopedInspectedProcessFacts(const ProcessFacts& facts)
    : saved_(replacedFacts.exchange(&facts)) {}
ScopedInspectedProcessFacts::~ScopedInspectedProcessFacts() { replacedFacts.store(saved_); }

}  // namespace ProcessInspectors

namespace {

using namespace EvaluatorAdapters;
using ProcessInspectors::ProcessRecord;

const ProcessRecord& Process(const void* value) { return ValueOf<ProcessRecord>(value); }

// The walk over the listing: the ids read at its start, then one record per element.
struct ProcDirectory {
  std::vector<std::int64_t> ids;
  std::size_t next = 0;
  std::string pattern;
  bool named = false;

  // A name ending in "*" matches the names that begin with what precedes it; any other must
  // be equal; the empty name matches nothing.
  bool Matches(const std::string& name) const {
    if (!named) return true;
    if (pattern.empty()) return false;
    if (pattern.back() == '*') return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return name == pattern;
  }
};

int NextProcess(void* result, void*, void*, void* state, void*) {
  auto& walk = *static_cast<ProcDirectory*>(state);
  const ProcessFacts& facts = ProcessInspectors::InspectedProcessFacts();
  while (walk.next < walk.ids.size()) {
    const std::int64_t pid = walk.ids[walk.next++];
    if (pid <= 0) continue;
    // A process that ended since the listing is left out.
    std::optional<ProcessRecord> record = ProcessRecord::ForListedProcess(pid, facts);
    if (!record || !walk.Matches(record->Name())) continue;
    new (result) ProcessRecord(std::move(*record));
    return 1;
  }
  throw NoSuchObject();
}

int FirstProcess(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& walk = *static_cast<ProcDirectory*>(state);
  walk.ids = ProcessInspectors::InspectedProcessFacts().ProcessIds();
  walk.next = 0;
  walk.named = false;
  return NextProcess(result, index, directObject, state, userData);
}

int FirstNamedProcess(void* result, void* name, void* directObject, void* state, void* userData) {
  auto& walk = *static_cast<ProcDirectory*>(state);
  walk.ids = ProcessInspectors::InspectedProcessFacts().ProcessIds();
  walk.next = 0;
  walk.named = true;
  walk.pattern = StringValueBytes(name).ToStdString();
  return NextProcess(result, name, directObject, state, userData);
}

// A process id is a signed 32-bit number: an integer beyond that range names no process,
// rather than the process its low 32 bits would name.
int ProcessOfId(void* result, void* index, void*, void*, void*) {
  const std::int64_t value = ValueOf<std::int64_t>(index);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw NoSuchObject();
  const auto id = static_cast<std::int32_t>(value);
  std::optional<ProcessRecord> record = ProcessRecord::ForPid(id, ProcessInspectors::InspectedProcessFacts());
  if (!record) throw NoSuchObject();
  new (result) ProcessRecord(std::move(*record));
  return 1;
}

std::string Name(const ProcessRecord& p) { return ConvertLocal8BitToUTF8(UText(p.Name())).AsUText().ToStdString(); }
std::int64_t Pid(const ProcessRecord& p) { return p.PidNumber(); }
std::int64_t ParentId(const ProcessRecord& p) { return p.ParentId(); }

UserValue UserOfId(std::int64_t id) {
  if (id < 0 || id > 0xFFFFFFFF) throw NoSuchObject();
  return UserValue{UserNameForUid(static_cast<uid_t>(id)), std::string(), id};
}
UserValue User(const ProcessRecord& p) { return UserOfId(p.UserId()); }
UserValue EffectiveUser(const ProcessRecord& p) { return UserOfId(p.EffectiveUserId()); }

// Whatever fails on the way (no link, a path that does not convert, no regular file at the
// path) means the process has no image file.
int ImageFile(void* result, void*, void* directObject, void*, void*) {
  std::optional<file> image;
  try {
    char path[1024];
    if (GetProcessExecutablePath(Process(directObject).PidNumber(), path, sizeof path,
                                 ProcessInspectors::InspectedProcessFacts())) {
      image.emplace(FileLocation(ConvertLocal8BitToUTF8(UText(path))));
    }
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const std::exception&) {
  }
  if (!image || !image->IsRegularFile()) throw NoSuchObject();
  new (result) file(*image);
  return 1;
}

void DestroyProcess(void* value) { static_cast<ProcessRecord*>(value)->~ProcessRecord(); }

struct ProcessFile {
  StaticRegistrations<1, 11> r;
  ProcessFile() {
    const char* t = "process";
    const auto size = static_cast<std::uint32_t>(sizeof(ProcDirectory));
    const StateCallback construct = ConstructState<ProcDirectory>;
    const StateCallback destroy = DestroyState<ProcDirectory>;
    const KeyCallback uncached = nullptr;
    r.Type(t, sizeof(ProcessRecord), nullptr, nullptr, DestroyProcess);
    r.Property(t, "processes", "integer", "", t, ProcessOfId, nullptr, uncached);
    r.PluralProperty(t, "processes", "", "", t, size, FirstProcess, NextProcess, construct, destroy, uncached);
    r.PluralProperty(t, "processes", "string", "", t, size, FirstNamedProcess, NextProcess, construct, destroy,
                     uncached);
    r.Property("name", "names", "", t, "string", OfDirectObject<&Name>);
    r.Property("pid", "pids", "", t, "integer", OfDirectObject<&Pid>);
    r.Property("id", "ids", "", t, "integer", OfDirectObject<&Pid>);
    r.Property("process id", "process ids", "", t, "integer", OfDirectObject<&Pid>);
    r.Property("ppid", "ppids", "", t, "integer", OfDirectObject<&ParentId>);
    r.Property("user", "users", "", t, "user", OfDirectObject<&User>);
    r.Property("effective user", "effective users", "", t, "user", OfDirectObject<&EffectiveUser>);
    r.Property("image file", "image files", "", t, "file", ImageFile, nullptr, uncached);
  }
};

const ProcessFile processFile;

}  // namespace
