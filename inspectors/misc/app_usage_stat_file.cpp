// Reading, decoding, encoding and writing the statistics files.
#include "inspectors/misc/app_usage_stat_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "data/binary/binary_primitives.h"
#include "platform/files/byte_cursor.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"

namespace AppUsageStatFile {
namespace {

// The first 32 bytes of a record are alike in every version.
void ReadRecordStart(UText& cursor, AppUsageStatRecord& record) {
  std::uint32_t reserved = 0;
  ByteCursor::ReadBigEndianU32(cursor, record.runCount);
  ByteCursor::ReadBigEndianU32(cursor, reserved);
  ByteCursor::ReadBigEndian64(cursor, record.firstStartTime);
  ByteCursor::ReadBigEndian64(cursor, record.lastStartTime);
  ByteCursor::ReadBigEndian64(cursor, record.lastTimeSeen);
}

// Bytes 32 to 80: duration, size and version (the version-4 record ends here).
void ReadRecordMiddle(UText& cursor, AppUsageStatRecord& record) {
  ByteCursor::ReadBigEndian64(cursor, record.totalDuration);
  ByteCursor::ReadBigEndian64(cursor, record.executableSize);
  UText version = ByteCursor::ReadBytes(cursor, record.version.size());
  std::copy_n(version.begin, record.version.size(), record.version.begin());
}

}  // namespace

std::string ReadBytes(const FileLocation& file) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(StoredRow::UsageData, file, path);
  FileReader reader(path, 0);
  std::string bytes;
  char buffer[8192];
  for (;;) {
    MutableUText room(buffer, sizeof buffer);
    reader.ReadSome(room);
    if (room.begin == buffer) return bytes;
    bytes.append(buffer, room.begin);
  }
}

FileLocation Location(const FileLocation& folder, UText name) {
  return FileLocation::ChildNamed(folder, UText(name.ToStdString() + ".stat"));
}

std::uint32_t Read(const FileLocation& folder, UText name, std::uint32_t* format) {
  std::uint32_t ignored = 0;
  std::uint32_t& found = format ? *format : ignored;
  found = 0;
  if (folder.IsEmpty() || name.IsEmpty()) return 0;
  const FileLocation location = Location(folder, name);
  struct stat64 status {};
  if (::stat64(location.NativePath().c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    RaiseReadingError(location, errno);
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size == kVersion3FileSize) {
    found = 3;
    return 1;
  }
  if (size == kHeaderSize + kVersion4RecordSize) {
    found = 4;
    return 1;
  }
  if (size < kHeaderSize + kRecordSize) throw InvalidStatFile();

  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(StoredRow::UsageData, location, path);
  FileReader reader(path, 0);
  char header[kHeaderSize];
  reader.ReadExactly(MutableUText(header, sizeof header));
  UText cursor(header, sizeof header);
  std::uint32_t number = 0, count = 0;
  ByteCursor::ReadBigEndianU32(cursor, number);
  ByteCursor::ReadBigEndianU32(cursor, count);
  if (number == kCurrentFormat) {
    found = number;
    // A header that promises more records than the file holds must not size a block.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, (size - kHeaderSize) / kRecordSize));
  }
  if (number == 4) {
    const std::uint64_t records = size / kVersion4RecordSize;
    if (records > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
    found = number;
    return static_cast<std::uint32_t>(records);
  }
  throw InvalidStatFile();
}

AppUsageStatBlock Decode(UText bytes, std::uint32_t count) {
  AppUsageStatBlock block;
  UText cursor = bytes;
  std::uint32_t storedCount = 0;
  ByteCursor::ReadBigEndianU32(cursor, block.format);
  ByteCursor::ReadBigEndianU32(cursor, storedCount);
  if (cursor.Length() / kRecordSize < count) throw InvalidStatFile();
  block.records.resize(count);
  for (AppUsageStatRecord& record : block.records) {
    ReadRecordStart(cursor, record);
    ReadRecordMiddle(cursor, record);
    ByteCursor::ReadBytes(cursor, 8);
  }
  if (cursor.IsEmpty()) return block;
  for (AppUsageStatRecord& record : block.records) {
    std::uint32_t length = 0;
    if (cursor.Length() < 4) throw InvalidStatFile();
    ByteCursor::ReadBigEndianU32(cursor, length);
    if (cursor.Length() < length) throw InvalidStatFile();
    UText path = ByteCursor::ReadBytes(cursor, length);
    if (length > 0) record.path = path.ToStdString();
  }
  return block;
}

AppUsageStatBlock DecodeOlder(UText bytes, std::uint32_t format, std::uint32_t count) {
  AppUsageStatBlock block;
  UText cursor = bytes;
  std::uint32_t unused = 0;
  ByteCursor::ReadBigEndianU32(cursor, block.format);
  ByteCursor::ReadBigEndianU32(cursor, unused);
  const std::uint64_t recordSize = format == 3 ? kVersion3FileSize - kHeaderSize : kVersion4RecordSize;
  if (cursor.Length() / recordSize < count) throw InvalidStatFile();
  block.records.resize(count);
  for (AppUsageStatRecord& record : block.records) {
    ReadRecordStart(cursor, record);
    if (format != 3) ReadRecordMiddle(cursor, record);
  }
  return block;
}

void Load(const FileLocation& folder, UText name, std::uint32_t count, AppUsageStatBlock& block) {
  block = AppUsageStatBlock{};
  try {
    const std::string bytes = ReadBytes(Location(folder, name));
    if (bytes.size() >= kHeaderSize + kRecordSize * count) {
      block = Decode(UText(bytes), count);
    } else if (count == 1 && bytes.size() == kVersion3FileSize) {
      block = DecodeOlder(UText(bytes), 3, 1);
    }
  } catch (...) {
    // A file that cannot be read whole is taken as empty; the next save replaces it.
    block = AppUsageStatBlock{};
  }
}

std::string Encode(const AppUsageStatBlock& block, bool withPaths) {
  std::uint64_t size = kHeaderSize + (kRecordSize + 4) * block.records.size();
  if (withPaths)
    for (const AppUsageStatRecord& record : block.records) size += record.path ? record.path->size() : 0;
  std::string bytes(size, '\0');
  MutableUText cursor(bytes.data(), bytes.size());
  ByteCursor::WriteBigEndian32(cursor, kCurrentFormat);
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(block.records.size()));
  for (const AppUsageStatRecord& record : block.records) {
    ByteCursor::WriteBigEndian32(cursor, record.runCount);
    ByteCursor::WriteBigEndian32(cursor, 0);
    ByteCursor::WriteBigEndian64(cursor, record.firstStartTime);
    ByteCursor::WriteBigEndian64(cursor, record.lastStartTime);
    ByteCursor::WriteBigEndian64(cursor, record.lastTimeSeen);
    ByteCursor::WriteBigEndian64(cursor, record.totalDuration);
    ByteCursor::WriteBigEndian64(cursor, record.executableSize);
    ByteCursor::WriteBytes(cursor, UText(record.version.data(), record.version.size()));
    ByteCursor::WriteBigEndian64(cursor, 0);
  }
  for (const AppUsageStatRecord& record : block.records) {
    const bool stored = withPaths && record.path;
    ByteCursor::WriteBigEndian32(cursor, stored ? static_cast<std::uint32_t>(record.path->size()) : 0);
    if (stored) ByteCursor::WriteBytes(cursor, UText(*record.path));
  }
  return bytes;
}

bool Write(const FileLocation& folder, UText name, const AppUsageStatBlock& block, bool withPaths) {
  if (folder.IsEmpty() || name.IsEmpty()) return false;
  try {
    StoredDoor::MakeFolders(StoredRow::UsageData, folder);
    StoredDoor::Replace(StoredRow::UsageData, Location(folder, name), UText(Encode(block, withPaths)));
    return true;
  } catch (...) {
    // The caller keeps its data and tries again at the next change.
    return false;
  }
}

}  // namespace AppUsageStatFile
