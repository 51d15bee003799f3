/*
 * Answers the kernel's zone calls inside the program, from a table of zones instead of a kernel.
 * The table is the one a test has set, else the one read from a file below the mapped root, else a
 * single global zone. The exported functions, apart from getzoneid, get it through Consult, which
 * also logs the call and picks a forced errno while a test's table is set. Each call works on its
 * own copy of the table, so the lock is not held while results are written to the caller's buffer.
 */
#include "inspectors/zones/kernel_zone_standin.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <mutex>
#include <sys/types.h>

#include "platform/files/computer_files.h"
#include "platform/system_paths.h"
#include "text/strings/text_range_utilities.h"

namespace KernelZoneStandIn {
namespace {

// Guards testTable and callLog together, so that a log always belongs to the table in use.
std::mutex tableLock;
// Empty means that no test has set a table. Calls are then answered from the file or the default
// and are not logged.
std::optional<Table> testTable;
std::vector<CallRecord> callLog;

template <typename Number>
bool ParseNumber(UText text, Number& value) {
  // The number must fill the whole text: "12x", " 12" and "+12" are refused, and so is a value too
  // large for the type.
  const auto [end, error] = std::from_chars(text.begin, text.end, value);
  return error == std::errc() && end == text.end && !text.IsEmpty();
}

// Fields are separated by tabs, and the first three (id, name and status) are required.
// "0\tglobal\t4" is a whole zone, while "0\tglobal" is none.
std::optional<Zone> ParseZoneLine(UText line) {
  const std::vector<UText> fields = SplitUText(line, "\t", false, true);
  if (fields.size() < 3) return std::nullopt;
  Zone zone;
  if (!ParseNumber(fields[0], zone.id) || !ParseNumber(fields[2], zone.rawStatus)) return std::nullopt;
  zone.name = fields[1].ToStdString();
  // Fields beyond the end of the line read as empty, so a short line keeps the defaults of Zone
  // for its numbers. A number that is present but malformed rejects the whole line.
  const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : UText(); };
  if (!field(3).IsEmpty() && !ParseNumber(field(3), zone.initProcessId)) return std::nullopt;
  zone.bootArguments = field(4).ToStdString();
  zone.brand = field(5).ToStdString();
  if (!field(6).IsEmpty() && !ParseNumber(field(6), zone.physicalCap)) return std::nullopt;
  zone.schedulingClass = field(7).ToStdString();
  if (!field(8).IsEmpty() && !ParseNumber(field(8), zone.flags)) return std::nullopt;
  return zone;
}

// The answer of the stand-in kernel to one call: its table, or the errno it must fail with.
struct Answer {
  Table table;
  int error = 0;
};

Answer Consult(Call call, std::int32_t zoneId, std::int32_t attribute, std::size_t size) {
  std::lock_guard lock(tableLock);
  // CurrentTable runs with the lock held and so must not take it itself. The file is read anew for
  // each call.
  if (!testTable) return {CurrentTable(), 0};
  callLog.push_back({call, zoneId, attribute, size});
  // The first entry that fits wins, so a narrow one must stand before a general one. Calls without
  // a zone or attribute pass kAny and are met only by entries that have kAny there.
  for (const ErrnoAnswer& answer : testTable->errnoAnswers) {
    if (answer.call == call && (answer.zoneId == kAny || answer.zoneId == zoneId) &&
        (answer.attribute == kAny || answer.attribute == attribute)) {
      return {{}, answer.error};
    }
  }
  return {*testTable, 0};
}

// The result points into `table` and is valid only as long as the caller keeps that table.
const Zone* FindZone(const Table& table, std::int32_t id) {
  for (const Zone& zone : table.zones) {
    if (zone.id == id) return &zone;
  }
  return nullptr;
}

long Fail(int error) {
  errno = error;
  return -1;
}

// A text with its terminating zero, refused when the buffer cannot hold it whole.
long CopyText(const std::string& text, void* buffer, std::size_t size) {
  // The terminating zero counts: "global" needs 7 bytes.
  if (size < text.size() + 1) return Fail(ENAMETOOLONG);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<long>(text.size() + 1);
}

template <typename Value>
long CopyValue(Value value, void* buffer, std::size_t size) {
  if (!buffer || size < sizeof value) return Fail(EINVAL);
  std::memcpy(buffer, &value, sizeof value);
  return static_cast<long>(sizeof value);
}

}  // namespace

Table GlobalZoneOnly() {
  Zone global;
  global.id = 0;
  global.name = "global";
  global.rawStatus = 4;  // running, in the ten-state numbering
  global.initProcessId = 1;
  global.brand = "solaris";
  return Table{{global}, {}};
}

std::optional<Table> ReadTableFile(const std::string& path) {
  std::string text;
  if (!ComputerFiles::ReadAll(FileLocation::FromNativePath(path.c_str()), text)) return std::nullopt;
  std::istringstream in(text);
  Table table;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // A line that doesn't parse is skipped, and the rest of the file still counts.
    if (auto zone = ParseZoneLine(line)) table.zones.push_back(std::move(*zone));
  }
  return table;
}

Table CurrentTable() {
  // The fallback is for a file that can't be read. A readable file without a valid line gives a
  // table with no zones.
  if (auto table = ReadTableFile(SystemPaths::Map("/etc/zones/kernel-zones"))) return std::move(*table);
  return GlobalZoneOnly();
}

void SetTable(std::optional<Table> table) {
  std::lock_guard lock(tableLock);
  testTable = std::move(table);
  // Starts a new log with each table, so Calls reports only what came after the last SetTable.
  callLog.clear();
}

std::vector<CallRecord> Calls() {
  std::lock_guard lock(tableLock);
  return callLog;
}

}  // namespace KernelZoneStandIn

using namespace KernelZoneStandIn;

// The kernel's zone functions, exported from the program (see this folder's CMakeLists.txt).
extern "C" {

__attribute__((visibility("default"))) std::int32_t getzoneid() { return 0; }

__attribute__((visibility("default"))) std::int32_t getzoneidbyname(const char* name) {
  if (!name) return getzoneid();
  const Answer answer = Consult(Call::GetZoneIdByName, kAny, kAny, 0);
  if (answer.error) return static_cast<std::int32_t>(Fail(answer.error));
  for (const Zone& zone : answer.table.zones) {
    if (zone.name == name) return zone.id;
  }
  return static_cast<std::int32_t>(Fail(EINVAL));
}

__attribute__((visibility("default"))) long getzonenamebyid(std::int32_t id, char* buffer, std::size_t size) {
  const Answer answer = Consult(Call::GetZoneNameById, id, kAny, size);
  if (answer.error) return Fail(answer.error);
  const Zone* zone = FindZone(answer.table, id);
  if (!zone) return Fail(EINVAL);
  // Cut to the buffer, as the kernel does; the result tells the whole size.
  if (buffer && size > 0) {
    // With a buffer of 4 bytes "global" is written as "glo" and a zero, and the result is still 7.
    const std::size_t copied = std::min(zone->name.size(), size - 1);
    std::memcpy(buffer, zone->name.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<long>(zone->name.size() + 1);
}

__attribute__((visibility("default"))) int zone_list(std::int32_t* ids, unsigned* count) {
  if (!count) return static_cast<int>(Fail(EFAULT));
  const Answer answer = Consult(Call::ZoneList, kAny, kAny, *count);
  if (answer.error) return static_cast<int>(Fail(answer.error));
  // Without `ids` only the count is reported. Otherwise at most *count ids are written, but *count
  // then becomes the number of all zones, so a caller can tell that its array was too small.
  const std::size_t room = ids ? *count : 0;
  for (std::size_t i = 0; i < answer.table.zones.size() && i < room; ++i) ids[i] = answer.table.zones[i].id;
  *count = static_cast<unsigned>(answer.table.zones.size());
  return 0;
}

__attribute__((visibility("default"))) long zone_getattr(std::int32_t id, int attribute, void* buffer,
                                                         std::size_t size) {
  const Answer answer = Consult(Call::ZoneGetattr, id, attribute, size);
  if (answer.error) return Fail(answer.error);
  const Zone* zone = FindZone(answer.table, id);
  if (!zone || !buffer) return Fail(EINVAL);
  // Texts are copied whole with their zero or refused, and numbers are copied in the width of
  // their field in Zone.
  switch (attribute) {
    case 2: return CopyText(zone->name, buffer, size);
    case 3: return CopyValue(zone->rawStatus, buffer, size);
    case 7: return CopyValue(zone->initProcessId, buffer, size);
    case 10: return CopyText(zone->bootArguments, buffer, size);
    case 11: return CopyText(zone->brand, buffer, size);
    case 12: return CopyValue(zone->physicalCap, buffer, size);
    case 13: return CopyText(zone->schedulingClass, buffer, size);
    case 14: return CopyValue(zone->flags, buffer, size);
    default: return Fail(EINVAL);
  }
}

}  // extern "C"
