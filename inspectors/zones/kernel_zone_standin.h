// The stand-in for the kernel's zone functions on systems without zones. The programs export
// getzoneid, getzoneidbyname, getzonenamebyid, zone_list and zone_getattr themselves, so the
// zone binding finds them in the running program as it would find the C library's. They answer
// from the kernel-zone table file "/etc/zones/kernel-zones" under the root in use, else with the
// global zone alone (id 0, running). Tests set a table of their own, with errno answers.
//
// Table file: one zone a line, fields separated by tabs; '#' starts a comment line:
//   id  name  raw-status  [init-pid  boot-arguments  brand  physical-cap  scheduling-class  flags]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KernelZoneStandIn {

// What the stand-in kernel knows of one zone.
struct Zone {
  std::int32_t id = 0;
  std::string name;
  std::int32_t rawStatus = 0;  // in the kernel's own numbering
  std::int32_t initProcessId = 0;
  std::string bootArguments;
  std::string brand;
  std::uint64_t physicalCap = 0;
  std::string schedulingClass;
  std::uint16_t flags = 0;
};

enum class Call { GetZoneIdByName, GetZoneNameById, ZoneList, ZoneGetattr };

inline constexpr std::int32_t kAny = -1;

// A call that fails with `error` instead of answering: any zone or attribute under kAny.
struct ErrnoAnswer {
  Call call;
  int error;
  std::int32_t zoneId = kAny;
  std::int32_t attribute = kAny;
};

struct Table {
  std::vector<Zone> zones;
  std::vector<ErrnoAnswer> errnoAnswers;
};

// One call as the stand-in saw it (recorded only while a test table is set).
struct CallRecord {
  Call call;
  std::int32_t zoneId;
  std::int32_t attribute;
  std::size_t size;  // the buffer's bytes, or the room given to zone_list
};

// The kernel as the table file says, or the global zone alone.
Table CurrentTable();
// The table of the kernel when there is no table file.
Table GlobalZoneOnly();
std::optional<Table> ReadTableFile(const std::string& path);

// Tests: answers from `table` from now on (none: from the file again); clears the call log.
void SetTable(std::optional<Table> table);
std::vector<CallRecord> Calls();

}  // namespace KernelZoneStandIn
