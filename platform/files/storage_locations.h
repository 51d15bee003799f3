// The agent's three configured locations (its executable, storage folder and library
// folder), the fixed layout of its folder tree derived from them, and the name rules of
// that tree: dated log names, reserved "__" names and sibling ".dat" and ".tmp" names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"

struct UnsetStorageLocation : DebuggableException {};
struct UnsetLibLocation : DebuggableException {};
struct UnsetExecutableLocation : DebuggableException {};

namespace StorageLocations {

// Set on the main thread at start-up; a location derived earlier keeps the old value.
void SetExecutableLocation(const FileLocation& location);
void SetStorageLocation(const FileLocation& location);
void SetLibLocation(const FileLocation& location);

std::optional<FileLocation> ExecutableLocation();
FileLocation RequireStorageLocation();
FileLocation RequireLibLocation();

// Derived once on first use and kept for the process.
const FileLocation& ClientDataFolder();
const FileLocation& GlobalFolder();
// The storage's named folder, the global folder by its other name.
inline const FileLocation& NamedFolder() { return GlobalFolder(); }
const FileLocation& LogsFolder();
const FileLocation& RelayChainFolder();
const FileLocation& UISupportFolder();
const FileLocation& UICacheFolder();
const FileLocation& UISessionFolder();
const FileLocation& ReferenceFolder();

// The same, each created (only itself: its parent must exist) when nothing is there.
const FileLocation& EnsureClientDataFolder();
const FileLocation& EnsureGlobalFolder();
const FileLocation& EnsureLogsFolder();
const FileLocation& EnsureRelayChainFolder();
// All four in that order, each through the stored inventory's rule; false when any fails (its
// line said, folders made before the failure stay).
bool EnsureClientFolders();

// Deletes what is at the location, with everything below it, when the location is the
// client-data folder or inside it. Inside means inside after resolving links of the folders
// on the way; a location with a ".." component is never deleted.
FileLocation RemoveIfInClientData(const FileLocation& location);
// The same test against any `folder`. A symbolic link at the location is removed as a link.
FileLocation RemoveIfInside(const FileLocation& folder, const FileLocation& location);

// True for names beginning with "__" but not "__ok" (ASCII case ignored).
bool IsReservedFolderName(const FileLocation& location);
// The parent / the name, refusing names that are not one plain component.
FileLocation ChildByName(const FileLocation& parent, const FileName& name);

}  // namespace StorageLocations

const FileLocation& ActionHistoryDatabaseLocation();
const FileLocation& PowerHistoryDatabaseLocation();
const FileLocation& UserSettingsDatabaseLocation();
const FileLocation& ClientUIProgramLocation();
const FileLocation& ScannerToolsLocation();

FileLocation DatedLogFileLocation(uint32_t year, unsigned month, unsigned day);
FileLocation DatedBkgLogFileLocation(uint32_t year, unsigned month, unsigned day);
FileLocation SiblingDatFileLocation(const FileLocation& folder, const FileLocation& location);
FileLocation SiblingTmpFileLocation(const FileLocation& folder, const FileLocation& location);

namespace DateText {
// Year (at least four digits), month and day (two each), no separators: "20240131".
std::string Compact(uint32_t year, unsigned month, unsigned day);
}  // namespace DateText

// Reads a stem of decimal digits as yyyy..mmdd; false (nothing set) for any other name.
bool ParseDatedLogFileName(const FileLocation& location, uint32_t& year, uint32_t& month, uint32_t& day);
bool IsReservedSiteFileName(const FileLocation& location);
// The part after the first "/" or "\" (one trailing NUL dropped first).
UText PathAfterFirstSeparator(UText path);
