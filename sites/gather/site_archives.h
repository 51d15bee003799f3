// Full-site and difference archives: a compressed site file ("##SC001") whose content is a
// sequence of records (name, date, size, payload). ExtractFiles writes each record's payload to
// the staging folder; ApplyDiffFile does so too, except that a "__dif_" record's payload is a
// list of copy, skip and insert instructions run against the old file of that name in the
// site's content folder. Only files whose digest matches the new file list stay staged; what
// does not survive is fetched one by one afterwards. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data/files/format_error.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"

class STDFileList;
struct SiteSyncState;

namespace UnixPlatform {
class FileReadingPath;
}

// One archive record's head.
struct SiteArchiveRecord {
  bool rawName = false;   // the "2" marker: the name is taken as it is
  bool longSize = false;  // kind "1": an 8-byte size; "_": a 4-byte size
  std::string name;       // without its first component
  std::string date;
  std::uint64_t size = 0;
};

// Runs the difference instructions of `size` payload bytes against `old` (read from its start),
// writing the new content to `output`. FormatError for a malformed instruction.
void ApplyDifferenceInstructions(DataReader& payload, std::uint64_t size, UnixPlatform::FileReadingPath& old,
                                 DataReceiver& output);

// Writes the archive's files into the staging folder. FormatError for a malformed archive; a
// failure while writing a file removes that file and ends the unpacking.
void ExtractFiles(SiteSyncState& state, const FileLocation& archive, const STDFileList& list);
// The same for a difference archive against the site files in `contentFolder`.
void ApplyDiffFile(SiteSyncState& state, const FileLocation& archive, const FileLocation& contentFolder,
                   const STDFileList& list);
