// DownloadRetryRecord: what the agent remembers between attempts at an action's downloads,
// kept in the file "retry" of the action's download folder (four unsigned 32-bit numbers,
// big-endian, 16 bytes), and the back-off test that says whether the next attempt is due.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"

class DownloadRetryRecord {
 public:
  static constexpr std::uint32_t kFormatValue = 20;

  explicit DownloadRetryRecord(const FileLocation& folder) : folder(&folder) {}

  // True when the file held 16 bytes; otherwise the record reads as one without failures.
  bool Load();
  // Writes the file whole with the format value 20; a file that cannot be written is left.
  void Save();
  // Removes the file when there is one; EmptyFileLocationError for an empty folder.
  void Delete();
  // Due unless the last failure lies strictly within one interval of now, either side; the
  // interval (base doubled for each failure after the first, at most the maximum) goes to
  // `interval` unless the file could not be read.
  bool IsRetryDue(std::uint32_t baseMinutes, std::uint32_t maximumMinutes, std::uint32_t& interval);
  // The same at the minute `now` of the local clock.
  bool IsRetryDueAt(std::uint32_t now, std::uint32_t baseMinutes, std::uint32_t maximumMinutes,
                    std::uint32_t& interval);

  FileLocation RetryFile() const { return FileLocation(*folder, UText("retry")); }

  const FileLocation* folder;
  std::uint32_t formatValue = kFormatValue;
  std::uint32_t failureCount = 0;
  std::uint32_t lastFailureMinute = 0;
  std::uint32_t previousFailureCount = 0;
};

// The local date and time in whole minutes, kept in 32 bits.
std::uint32_t CurrentLocalMinute();
