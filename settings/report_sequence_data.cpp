// The report sequence file: one string record "ReportSequenceList", the entry count, then
// each entry's 8-byte key and 4-byte sequence, all big-endian, in ascending key order.
#include "settings/report_sequence_data.h"

#include <string>
#include <vector>

#include "data/files/format_error.h"
#include "data/files/string_record.h"
#include "data/streams/data_feeding.h"
#include "platform/files/byte_cursor.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "settings/debug_messages.h"

namespace {

constexpr UText kHeader(std::string_view("ReportSequenceList"));
constexpr std::size_t kEntrySize = 12;

std::uint64_t ReadKey(UText& cursor) {
  std::uint32_t high = 0, low = 0;
  ByteCursor::ReadBigEndianU32(cursor, high);
  ByteCursor::ReadBigEndianU32(cursor, low);
  return static_cast<std::uint64_t>(high) << 32 | low;
}

void WriteEntry(MutableUText& cursor, std::uint64_t key, std::uint32_t sequence) {
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(key >> 32));
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(key));
  ByteCursor::WriteBigEndian32(cursor, sequence);
}

}  // namespace

ReportSequenceData::ReportSequenceData(const FileLocation& location) : location_(location) { Load(); }

std::uint64_t ReportSequenceData::KeyFromName(UText itemName) {
  if (itemName.Length() < 2 || itemName.begin[0] != '_' || itemName.begin[1] != '_') return 0;
  std::uint64_t key = 0;
  for (const char* p = itemName.begin + 2; p < itemName.end && *p >= '0' && *p <= '9'; ++p) {
    key = key * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return key;
}

void ReportSequenceData::Load() {
  try {
    UnixPlatform::FileReadingPath path;
    // Missing, set aside or refused: no entries, and the next report says everything.
    if (StoredDoor::OpenForReading(StoredRow::ReportSequenceData, location_, path) != StoredFound::Opened)
      throw FormatError();
    FileReader reader(path, 0);
    if (UText::Compare(ReadStringRecord(reader).AsUText(), kHeader) != 0) throw FormatError();
    char countBytes[4];
    reader.ReadExactly(MutableUText(countBytes, sizeof countBytes));
    UText countCursor(countBytes, sizeof countBytes);
    std::uint32_t count = 0;
    ByteCursor::ReadBigEndianU32(countCursor, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      char entry[kEntrySize];
      reader.ReadExactly(MutableUText(entry, sizeof entry));
      UText cursor(entry, sizeof entry);
      const std::uint64_t key = ReadKey(cursor);
      std::uint32_t sequence = 0;
      ByteCursor::ReadBigEndianU32(cursor, sequence);
      // Key 0 belongs to names without a number; a repeated key keeps its first value.
      if (key != 0) entries_.try_emplace(key, Entry{sequence, false});
    }
  } catch (...) {
    EmitDebugMessage("ReportSequenceData load error");
  }
}

bool ReportSequenceData::IsUpToDate(UText itemName, std::uint32_t sequence) {
  auto found = entries_.find(KeyFromName(itemName));
  if (found == entries_.end()) return true;
  found->second.marked = true;
  return found->second.sequence >= sequence;
}

void ReportSequenceData::Record(UText itemName, std::uint32_t sequence) {
  entries_[KeyFromName(itemName)] = Entry{sequence, true};
}

void ReportSequenceData::ClearMarks() {
  for (auto& [key, entry] : entries_) entry.marked = false;
}

void ReportSequenceData::EraseUnmarked() {
  std::erase_if(entries_, [](const auto& item) { return !item.second.marked; });
}

bool ReportSequenceData::Erase(std::uint64_t key) { return entries_.erase(key) != 0; }

bool ReportSequenceData::Save() const {
  std::vector<unsigned char> header;
  VectorAppender appender(header);
  WriteStringRecord(kHeader, appender);
  std::string image(header.size() + 4 + entries_.size() * kEntrySize, '\0');
  image.replace(0, header.size(), reinterpret_cast<const char*>(header.data()), header.size());
  MutableUText cursor(image.data() + header.size(), image.data() + image.size());
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(entries_.size()));
  for (const auto& [key, entry] : entries_) WriteEntry(cursor, key, entry.sequence);

  // Written beside the file and renamed over it, so a failure keeps the previous map; a place
  // that takes no write is told once, and the map is held here until it does.
  return StoredDoor::Write(StoredRow::ReportSequenceData, location_, UText(image));
}
