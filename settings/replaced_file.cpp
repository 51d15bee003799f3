/*
 * Replaces a file in one step by filling a ".tmp" neighbour and moving it over the target.
 */
#include "settings/replaced_file.h"

#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "settings/location_suffix.h"

void ReplaceFileWith(const FileLocation& location, UText bytes) {
  const FileLocation temporary = LocationWithSuffix(location, ".tmp");
  FileRetryLog quiet;
  try {
    UnixPlatform::FileWritingPath file(temporary, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    FileWriter writer(file, 0);
    writer.WriteBytes(bytes);
    // Synced before the move, or a crash could leave the final name on bytes that never reached
    // the disk.
    file.Sync();
    file.Close();
    ForceMoveFile(temporary, location, quiet);
  } catch (...) {
    try {
      ForceNonexistence(temporary, quiet);
    } catch (...) {
      // The original failure is the one to report.
    }
    throw;
  }
}
