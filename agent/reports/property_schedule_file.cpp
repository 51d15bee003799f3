#include "agent/reports/property_schedule_file.h"

#include <string>
#include <vector>

#include "data/files/format_error.h"
#include "data/files/string_record.h"
#include "data/numerals/numerals.h"
#include "data/streams/data_feeding.h"
#include "platform/files/byte_cursor.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "settings/debug_messages.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr UText kStartVersion1(std::string_view("PropertyListStart-1"));
constexpr UText kStartVersion2(std::string_view("PropertyListStart-2"));
constexpr UText kEnd(std::string_view("PropertyListEnd"));

// The question id an entry is stored under: the answer id in the action site's list, the
// property id in a context site's.
std::uint64_t KeyOf(const ReportPropertyList& list, const ReportPropertyList::PropertyEntry& entry) {
  return list.mode == 1 ? entry.resultId : entry.propertyId;
}

std::uint32_t Seconds(std::int64_t microseconds) { return static_cast<std::uint32_t>(microseconds / kSecond); }

void PutNumber(std::vector<unsigned char>& bytes, std::uint32_t value) {
  char buffer[4];
  MutableUText cursor(buffer, sizeof buffer);
  ByteCursor::WriteBigEndian32(cursor, value);
  bytes.insert(bytes.end(), buffer, buffer + sizeof buffer);
}

std::uint32_t ReadNumber(FileReader& reader) {
  char buffer[4];
  reader.ReadExactly(MutableUText(buffer, sizeof buffer));
  UText cursor(buffer, sizeof buffer);
  std::uint32_t value = 0;
  ByteCursor::ReadBigEndianU32(cursor, value);
  return value;
}

}  // namespace

void WritePropertyListFile(const FileLocation& location, const ReportPropertyList& list, std::int64_t scheduleBase) {
  std::vector<unsigned char> bytes;
  VectorAppender appender(bytes);
  WriteStringRecord(kStartVersion2, appender);
  PutNumber(bytes, Seconds(scheduleBase));
  for (const ReportPropertyList::PropertyEntry& entry : list.Entries()) {
    appender.SetTarget(bytes);
    WriteStringRecord(UText(std::to_string(KeyOf(list, entry))), appender);
    PutNumber(bytes, Seconds(entry.lastTime));
    PutNumber(bytes, Seconds(static_cast<std::int64_t>(entry.fileStamp)));
    PutNumber(bytes, entry.data);
  }
  appender.SetTarget(bytes);
  WriteStringRecord(kEnd, appender);
  // A place that takes no write is told once; the schedules are held in memory meanwhile.
  StoredDoor::Write(list.PropertyListRow(), location, UText(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void RestorePropertyList(const FileLocation& location, ReportPropertyList& list, std::int64_t& scheduleBase) {
  try {
    UnixPlatform::FileReadingPath path;
    if (StoredDoor::OpenForReading(list.PropertyListRow(), location, path) != StoredFound::Opened) return;
    FileReader reader(path, 0);
    const AutoUString<UTF8> header = ReadStringRecord(reader);
    const bool withSequence = UText::Compare(header.AsUText(), kStartVersion2) == 0;
    if (!withSequence && UText::Compare(header.AsUText(), kStartVersion1) != 0) throw FormatError();
    scheduleBase = static_cast<std::int64_t>(ReadNumber(reader)) * kSecond;
    for (;;) {
      const AutoUString<UTF8> record = ReadStringRecord(reader);
      if (UText::Compare(record.AsUText(), kEnd) == 0) break;
      std::uint64_t key = 0;
      if (ParseDecimal64(record.AsUText(), key) != NumeralResult::Success) throw FormatError();
      const std::uint32_t last = ReadNumber(reader);
      const std::uint32_t reference = ReadNumber(reader);
      const std::uint32_t sequence = withSequence ? ReadNumber(reader) : 0;
      if (key == 0) continue;
      for (ReportPropertyList::PropertyEntry& entry : list.Entries()) {
        if (KeyOf(list, entry) != key) continue;
        // The file holds whole seconds: the entry's own stamp stays when its seconds match.
        const bool sameContent = Seconds(static_cast<std::int64_t>(entry.fileStamp)) == reference;
        entry.lastTime = sameContent ? static_cast<std::int64_t>(last) * kSecond : 0;
        if (!sameContent) entry.fileStamp = static_cast<std::uint64_t>(reference) * kSecond;
        entry.data = sequence;
        break;
      }
    }
  } catch (const std::exception&) {
    EmitDebugMessage(UText("Saved property list merge error"));
  }
}
