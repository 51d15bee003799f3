// The per-application statistics files of the application-usage summary: "<name>.stat" in the
// usage folder, big-endian, written in version 5 (a header, 88-byte records, then one path
// entry per record) and still read in versions 4 and 3. A block is a file's image in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/agent/app_usage_statistics.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

// A statistics file whose size or format number no version has.
struct InvalidStatFile : DebuggableException {};

namespace AppUsageStatFile {

inline constexpr std::uint32_t kCurrentFormat = 5;
inline constexpr std::uint64_t kHeaderSize = 8;
inline constexpr std::uint64_t kRecordSize = 88;
inline constexpr std::uint64_t kVersion4RecordSize = 80;
inline constexpr std::uint64_t kVersion3FileSize = 40;

// "<name>.stat" in the folder; IllegalFileName for a name that is no single component.
FileLocation Location(const FileLocation& folder, UText name);
// The whole of a stat file of the agent's usage folder, through the folder's row: a file of
// another kind in its place is set aside and read as missing (FileNotFoundError).
std::string ReadBytes(const FileLocation& file);

// The record count the file's header promises (capped by what its size holds), 0 when there
// is no file; `format` gets its format number. InvalidStatFile for a size or format number
// of no version; RequiredValueWouldOverflow for a version-4 file of more than 2^32 records.
std::uint32_t Read(const FileLocation& folder, UText name, std::uint32_t* format = nullptr);

// The file's header and `count` records (with their paths) into `block`; any failure leaves
// the block empty. A version-3 file gives one record without size, duration or version.
void Load(const FileLocation& folder, UText name, std::uint32_t count, AppUsageStatBlock& block);

// The block in version 5, with the records' paths when `withPaths` (else every path entry
// is empty), replacing the file whole (ReplaceFileContents); false on any failure.
bool Write(const FileLocation& folder, UText name, const AppUsageStatBlock& block, bool withPaths);

// The bytes of a version-5 file of the block.
std::string Encode(const AppUsageStatBlock& block, bool withPaths);
// The header, records and path section of version-5 bytes. InvalidStatFile for a path
// section that runs past the end.
AppUsageStatBlock Decode(UText bytes, std::uint32_t count);
// One version-5 record per record of a version-4 or version-3 file's bytes.
AppUsageStatBlock DecodeOlder(UText bytes, std::uint32_t format, std::uint32_t count);

}  // namespace AppUsageStatFile
