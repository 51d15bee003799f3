// Where processes and zones meet: the zone a process runs in, the init process of a zone, and
// the UUID of the zone the agent itself runs in ("uuid" of "operating system"), which this
// file also installs for the inspectors below the zone code.
#include <unistd.h>

#include <new>
#include <optional>
#include <string>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/current_zone_uuid.h"
#include "inspectors/general/insufficient_privileges.h"
#include "inspectors/general/process_record.h"
#include "inspectors/general/uuid.h"
#include "inspectors/zones/zone.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/charset/client_transcode.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;
using ProcessInspectors::ProcessRecord;

// The zone of the process: NoSuchObject when it has ended or its zone is unknown,
// InsufficientPrivileges when it is listed but its record may not be read.
Zone ZoneOfProcess(std::int64_t pid) {
  const ProcessFacts& facts = ProcessInspectors::InspectedProcessFacts();
  ::ProcessRecord record;
  if (!facts.ReadProcess(pid, record)) {
    if (pid > 0 && facts.ProcessExists(pid)) throw InsufficientPrivileges();
    throw NoSuchObject();
  }
  std::string name;
  ZoneIndexEntry entry;
  if (ZoneIndex::FindZoneById(static_cast<ZoneId>(record.zoneId), name, entry) != 0) throw NoSuchObject();
  return Zone(std::move(name), std::move(entry));
}

Zone ZoneOf(const ProcessRecord& process) { return ZoneOfProcess(std::atoi(process.PidText().c_str())); }

ProcessRecord InitProcess(const Zone& zone) {
  std::optional<ProcessRecord> process =
      ProcessRecord::ForPid(zone.InitProcessId(), ProcessInspectors::InspectedProcessFacts());
  if (!process) throw NoSuchObject();
  return std::move(*process);
}

// Whatever fails on the way means the agent's zone has no UUID.
uuid OperatingSystemUUID() {
  try {
    const Zone zone = ZoneOfProcess(::getpid());
    const UText text(zone.RequiredOptionalField());
    const bool utf8 = UTextEqualsIgnoringCase(UText(QvfTextEncodingName()), UText(UTF8TextEncodingName()));
    const AutoUString<UTF8> converted = utf8 ? NormalizeUTF8(text) : ConvertLocal8BitToUTF8(text);
    return UUID::FromInspectorString(converted.AsUText());
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}
int OperatingSystemUuid(void* result, void*, void*, void*, void*) {
  new (result) uuid(OperatingSystemUUID());
  return 1;
}

struct ProcessZoneFile {
  StaticRegistrations<0, 3> r;
  ProcessZoneFile() {
    SetCurrentZoneUUIDFunction(OperatingSystemUUID);
    r.Property("zone", "zones", "", "process", "zone", OfDirectObject<&ZoneOf>, nullptr, NoCacheHook);
    r.Property("init process", "init processes", "", "zone", "process", OfDirectObject<&InitProcess>, nullptr,
               NoCacheHook);
    // The zone's UUID does not change under the running agent.
    r.Property("uuid", "uuids", "", "operating system", "uuid", OperatingSystemUuid, nullptr, PassThroughCacheHook);
  }
  ~ProcessZoneFile() { SetCurrentZoneUUIDFunction(nullptr); }
};

const ProcessZoneFile processZoneFile;

}  // namespace
