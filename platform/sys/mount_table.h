// The mounted filesystems: the mount table read into entries with the drive kind of each
// filesystem type, the entry of the filesystem that holds a path, and a device's UUID from
// libblkid, loaded at run time. On Linux the table is /proc/self/mounts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"

struct FailedLoadLibblkid : DebuggableException {};
struct BlkIdDlsymFailure : DebuggableException {};

enum DriveKind : std::int32_t {
  DriveRemovable = 0,
  DriveFixed = 1,
  DriveRemote = 2,
  DriveCdrom = 3,
  DriveAutofs = 4,
  DriveUnknown = 5,
};

// The drive kind of a filesystem type; exact, case-sensitive names.
DriveKind DriveKindOfType(const std::string& type);

struct MountTableEntry {
  // Texts in the local 8-bit encoding, escapes of the table decoded.
  std::string mountPoint;
  std::int32_t kind = DriveUnknown;
  bool found = false;
  std::string special;
  std::string type;
  std::string options;
  std::string extra;

  // The entry of the filesystem that holds `path`; a default entry (found false) when the
  // path cannot be examined or no entry holds it. Only mount points that may hold the path
  // are examined, so a local path never waits on a remote server or wakes removable media.
  static MountTableEntry ForPath(const std::string& path, const std::string& tablePath = DefaultTablePath());
  static std::string DefaultTablePath();
};

struct MountTable {
  std::vector<MountTableEntry> entries;

  // Replaces the entries with the table's, in file order; a table that cannot be read leaves
  // none. A last line without a line end is dropped.
  void Load(const std::string& tablePath = MountTableEntry::DefaultTablePath());
  // Automounter entries are kept on this system.
  static bool SkipsAutomounterEntries() { return false; }
};

namespace BlkId {
// The "UUID" tag of the entry's device; empty when libblkid knows none.
std::string GetUUID(const MountTableEntry& entry);
}  // namespace BlkId
