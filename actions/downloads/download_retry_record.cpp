// The retry file and the back-off test.
#include "actions/downloads/download_retry_record.h"

#include <algorithm>
#include <array>

#include "platform/files/byte_cursor.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/date_time.h"

namespace {
constexpr std::size_t kFileSize = 16;
}  // namespace

std::uint32_t CurrentLocalMinute() {
  const std::int64_t local = CurrentTimeValue() + LocalTimeZoneOffset().microseconds;
  return static_cast<std::uint32_t>(local / 60000000);
}

bool DownloadRetryRecord::Load() {
  std::array<char, kFileSize> bytes{};
  try {
    UnixPlatform::FileReadingPath path;
    StoredDoor::OpenExisting(StoredRow::DownloadArea, RetryFile(), path);
    FileReader reader(path, 0);
    reader.ReadExactly(MutableUText(bytes.data(), bytes.size()));
  } catch (const FileIOError&) {
    // A missing, short or unreadable file is a record without failures.
    formatValue = kFormatValue;
    failureCount = lastFailureMinute = previousFailureCount = 0;
    return false;
  }
  UText cursor(bytes.data(), bytes.size());
  ByteCursor::ReadBigEndianU32(cursor, formatValue);
  ByteCursor::ReadBigEndianU32(cursor, failureCount);
  ByteCursor::ReadBigEndianU32(cursor, lastFailureMinute);
  ByteCursor::ReadBigEndianU32(cursor, previousFailureCount);
  return true;
}

void DownloadRetryRecord::Save() {
  formatValue = kFormatValue;
  std::array<char, kFileSize> bytes{};
  MutableUText cursor(bytes.data(), bytes.size());
  ByteCursor::WriteBigEndian32(cursor, formatValue);
  ByteCursor::WriteBigEndian32(cursor, failureCount);
  ByteCursor::WriteBigEndian32(cursor, lastFailureMinute);
  ByteCursor::WriteBigEndian32(cursor, previousFailureCount);
  try {
    StoredDoor::Replace(StoredRow::DownloadArea, RetryFile(), UText(bytes.data(), bytes.size()));
  } catch (const FileIOError&) {
    // Not written: the next test sees the old state, which only makes a retry come sooner.
  }
}

void DownloadRetryRecord::Delete() {
  if (folder->IsEmpty()) throw EmptyFileLocationError(0);
  StoredDoor::Delete(StoredRow::DownloadArea, RetryFile());
}

bool DownloadRetryRecord::IsRetryDue(std::uint32_t baseMinutes, std::uint32_t maximumMinutes,
                                     std::uint32_t& interval) {
  return IsRetryDueAt(CurrentLocalMinute(), baseMinutes, maximumMinutes, interval);
}

bool DownloadRetryRecord::IsRetryDueAt(std::uint32_t now, std::uint32_t baseMinutes, std::uint32_t maximumMinutes,
                                       std::uint32_t& interval) {
  if (!Load()) return true;
  std::uint64_t minutes = baseMinutes;
  for (std::uint32_t i = 1; i < failureCount && minutes < maximumMinutes; ++i) minutes *= 2;
  interval = static_cast<std::uint32_t>(std::min<std::uint64_t>(minutes, maximumMinutes));
  return lastFailureMinute <= now - interval || lastFailureMinute >= now + interval;
}
