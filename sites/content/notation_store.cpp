#include "sites/content/notation_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/codecs/checksum_receiver.h"
#include "settings/sqlite_access.h"
#include "sites/site_database.h"

namespace {

constexpr std::uint32_t kRun = 39;
constexpr std::size_t kOld = kOlderStoredNotationSize;

std::uint32_t ReadCount(DataReader& reader, char bytes[4]) {
  reader.ReadExactly(MutableUText(bytes, 4));
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint64_t Field(const unsigned char* bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

void Put(unsigned char* bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = width; i-- > 0;) {
    bytes[offset + i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// Where each field of the 96-byte record sits in an older one; -1: written as zero.
struct OlderLayout {
  std::size_t size;
  std::size_t flagWidth;
  int idOffset;
  std::size_t idWidth;
  int timesOffset;
  int stateOffset;
  std::size_t stateWidth;
  int byte1;
  int byte2;
  int counters;
  int counter4;
  int times;  // action times 1..3 at times, times + 16, times + 24
  int time4;
};

constexpr OlderLayout kLayouts[] = {
    {80, 1, 20, 4, 24, 40, 1, 41, -1, 42, 56, 48, -1},
    {80, 4, 16, 4, 20, 40, 1, 41, -1, 42, 56, 48, -1},
    {80, 4, 16, 8, 24, 40, 1, 41, -1, 42, 56, 48, -1},
    {96, 4, 16, 8, 24, 40, 2, 42, 43, 44, 64, 56, 88},
    {104, 4, 16, 8, 24, 48, 2, 50, 51, 52, 72, 64, 96},
};

void Convert(const OlderLayout& l, const unsigned char* in, unsigned char* out) {
  std::memset(out, 0, kOld);
  Put(out, 0, 4, Field(in, 0, l.flagWidth));
  for (std::size_t i = 4; i < 16; i += 4) Put(out, i, 4, Field(in, i, 4));
  Put(out, 16, 8, Field(in, static_cast<std::size_t>(l.idOffset), l.idWidth));
  for (std::size_t i = 0; i < 4; ++i) Put(out, 24 + 4 * i, 4, Field(in, static_cast<std::size_t>(l.timesOffset) + 4 * i, 4));
  Put(out, 48, 2, Field(in, static_cast<std::size_t>(l.stateOffset), l.stateWidth));
  out[50] = in[l.byte1];
  if (l.byte2 >= 0) out[51] = in[l.byte2];
  for (std::size_t i = 0; i < 3; ++i) Put(out, 52 + 2 * i, 2, Field(in, static_cast<std::size_t>(l.counters) + 2 * i, 2));
  Put(out, 58, 2, Field(in, static_cast<std::size_t>(l.counter4), 2));
  const std::size_t times[3] = {static_cast<std::size_t>(l.times), static_cast<std::size_t>(l.times) + 16,
                                static_cast<std::size_t>(l.times) + 24};
  for (std::size_t i = 0; i < 3; ++i) Put(out, 64 + 8 * i, 8, Field(in, times[i], 8));
  if (l.time4 >= 0) Put(out, 88, 8, Field(in, static_cast<std::size_t>(l.time4), 8));
  const std::uint64_t flags = Field(out, 0, 4);
  if ((flags & 0x8) || Field(out, 24, 4) != 0) Put(out, 0, 4, flags | 0x100);
}

}  // namespace

namespace NotationStore {

std::uint32_t InsertFromStream(sqlite3* connection, DataReader& reader, UText siteName, std::uint32_t fileId,
                               StoredRecordIndications& indications) {
  char countBytes[4];
  const std::uint32_t count = ReadCount(reader, countBytes);
  SQLiteStatement insert = SQLiteDatabase::Prepare(
      connection,
      "INSERT INTO NOTATION_FILE ( Site_Name, File_Id, Sequence_Number, NotationBuffer ) values                    "
      "(         ?,       ?,               ?,              ? )");
  ChecksumReceiver crc;
  crc.Begin();
  std::vector<char> run(kRun * kOld);
  for (std::uint32_t first = 0; first < count; first += kRun) {
    const std::uint32_t n = std::min(kRun, count - first);
    reader.ReadExactly(MutableUText(run.data(), n * kOld));
    for (std::uint32_t i = 0; i < n; ++i) {
      const char* record = run.data() + i * kOld;
      CheckStoredNotation(reinterpret_cast<const unsigned char*>(record), kOld, count, indications);
      SiteDatabase::BindText(insert.Handle(), 1, siteName);
      SiteDatabase::BindUInt32(insert.Handle(), 2, fileId);
      SiteDatabase::BindUInt32(insert.Handle(), 3, first + i);
      SQLiteStatement::BindBytes(insert.Handle(), 4, UText(record, kOld), SQLiteStatement::Transient());
      SQLiteRun step(insert.Handle());
      SQLiteStatement::Step(step);
      crc.Receive(UText(record, kOld));
    }
  }
  return ~crc.crc;
}

std::uint32_t UpdateNotationBuffers(sqlite3* connection, UText siteName, int level, std::uint32_t fileId,
                                    StoredRecordIndications& indications) {
  std::uint32_t count = 0;
  {
    SQLiteStatement counting = SQLiteDatabase::Prepare(
        connection, "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?");
    SiteDatabase::BindText(counting.Handle(), 1, siteName);
    SiteDatabase::BindUInt32(counting.Handle(), 2, fileId);
    SQLiteRun run(counting.Handle());
    if (SQLiteStatement::Step(run) == SQLiteStatement::Row) count = SiteDatabase::ColumnUInt32(run.statement, 0);
  }
  SQLiteStatement select = SQLiteDatabase::Prepare(
      connection,
      "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY "
      "Sequence_Number");
  SQLiteStatement update = SQLiteDatabase::Prepare(
      connection,
      "UPDATE NOTATION_FILE SET NotationBuffer = ? where File_Id = ? and Sequence_Number = ? and Site_Name = ?");
  SiteDatabase::BindText(select.Handle(), 1, siteName);
  SiteDatabase::BindUInt32(select.Handle(), 2, fileId);
  ChecksumReceiver crc;
  crc.Begin();
  SQLiteRun rows(select.Handle());
  while (SQLiteStatement::Step(rows) == SQLiteStatement::Row) {
    sqlite3_stmt* row = rows.statement;
    const bool blob = SQLiteStatement::ColumnType(row, 0) == 4;
    const UText stored = blob ? SQLiteStatement::ColumnBlob(row, 0) : UText();
    const std::uint32_t sequence = SiteDatabase::ColumnUInt32(row, 1);
    if (level != 5) {
      // The rows stay; the check value covers what the next load reads from them.
      const StoredNotation record = StoredNotation::FromBytes(stored);
      CheckStoredNotation(record.bytes.data(), kStoredNotationSize, count, indications);
      crc.Receive(record.Bytes());
      continue;
    }
    if (stored.Length() != kOld) continue;
    StoredNotation widened;
    std::memcpy(widened.bytes.data(), stored.begin, kOld);
    CheckStoredNotation(widened.bytes.data(), kStoredNotationSize, count, indications);
    SQLiteStatement::BindBytes(update.Handle(), 1, widened.Bytes(), SQLiteStatement::Transient());
    SiteDatabase::BindUInt32(update.Handle(), 2, fileId);
    SiteDatabase::BindUInt32(update.Handle(), 3, sequence);
    SiteDatabase::BindText(update.Handle(), 4, siteName);
    SQLiteRun step(update.Handle());
    SQLiteStatement::Step(step);
    crc.Receive(widened.Bytes());
  }
  return ~crc.crc;
}

void ConvertStream(DataReader& reader, DataReceiver& writer, int level, bool mask,
                   StoredRecordIndications& indications) {
  char countBytes[4];
  const std::uint32_t count = ReadCount(reader, countBytes);
  writer.Receive(UText(countBytes, 4));
  const OlderLayout* layout = level >= 0 && level < 5 ? &kLayouts[level] : nullptr;
  const std::size_t inSize = layout ? layout->size : kOld;
  std::vector<unsigned char> in(kRun * inSize);
  std::vector<unsigned char> out(kRun * kOld);
  for (std::uint32_t first = 0; first < count; first += kRun) {
    const std::uint32_t n = std::min(kRun, count - first);
    reader.ReadExactly(MutableUText(reinterpret_cast<char*>(in.data()), n * inSize));
    for (std::uint32_t i = 0; i < n; ++i) {
      unsigned char* record = out.data() + i * kOld;
      if (layout)
        Convert(*layout, in.data() + i * inSize, record);
      else
        std::memcpy(record, in.data() + i * kOld, kOld);
      if (mask) Put(record, 48, 2, Field(record, 48, 2) & 0x7807);
      CheckStoredNotation(record, kOld, count, indications);
    }
    writer.Receive(UText(reinterpret_cast<const char*>(out.data()), n * kOld));
  }
}

}  // namespace NotationStore
