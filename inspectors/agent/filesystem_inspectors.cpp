// The type "filesystem" (also named "drive"): the filesystem that holds a path or an object,
// every mounted filesystem, and per filesystem its mount point, space and file-node figures,
// drive type, device, filesystem type, options, fragment size and UUID.
#include <sys/statvfs.h>
#include <unistd.h>

#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/symlink_object.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_status.h"
#include "platform/sys/mount_table.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/strings/local_conversions.h"

// "uuid" reads devices, which only the superuser may.
struct RequiresRootPrivileges : DebuggableException {};

namespace {

using namespace EvaluatorAdapters;

// The value behind a "filesystem". Its figures and its mount data are obtained separately and
// either may be missing, so each property checks the part it needs and raises NoSuchObject when
// that part is absent.
struct MountedFilesystem {
  // In native form, because it is handed straight to lstat64 and statvfs64. It is the path asked
  // about, or the mount point for a value from the list.
  std::string path;
  std::int32_t kind = DriveUnknown;
  // The mount point in UTF-8, empty when no mount entry was found.
  std::string name;
  // Zeroed at first, and meaningful only while spaceValid is true; read it through Space.
  struct statvfs64 space {};
  bool spaceValid = false;
  // Its strings stay in the local encoding and are converted when a property reads them.
  MountTableEntry entry;
};

// Runs the destructor without freeing memory, since values are constructed in storage that belongs
// to the evaluator.
void Destroy(void* value) { static_cast<MountedFilesystem*>(value)->~MountedFilesystem(); }

std::string ToUTF8(const std::string& local) {
  return std::string(ConvertLocal8BitToUTF8(UText(local)).AsUText().View());
}

// The status of the path (not following a last link) and its filesystem's figures.
void ReadSpace(MountedFilesystem& fs) {
  struct stat64 status;
  // Only success matters here; the status itself is not used. A dangling link passes this test but
  // fails the next one, because statvfs64 follows links.
  if (lstat64(fs.path.c_str(), &status) != 0) throw NoSuchObject();
  if (statvfs64(fs.path.c_str(), &fs.space) != 0) throw NoSuchObject();
}

// With `check` false the path is not examined: the mount data is still looked up, but every figure
// then gives NoSuchObject. A failure of ReadSpace ends the call, whereas a failure of the mount
// lookup is absorbed.
MountedFilesystem OfPath(std::string path, bool check) {
  MountedFilesystem fs;
  fs.path = std::move(path);
  fs.spaceValid = check;
  if (check) ReadSpace(fs);
  try {
    MountTableEntry entry = MountTableEntry::ForPath(fs.path);
    if (entry.found) {
      // Name and kind are taken before the entry is moved from. If no entry is found, the name
      // stays empty and the kind stays DriveUnknown.
      fs.name = ToUTF8(entry.mountPoint);
      fs.kind = entry.kind;
      fs.entry = std::move(entry);
    }
  } catch (const std::exception&) {
    // Without its mount data the filesystem still has its figures.
    fs.entry = MountTableEntry();
    // An empty name is what makes Name answer NoSuchObject.
    fs.name.clear();
  }
  return fs;
}

MountedFilesystem OfText(UText text) { return OfPath(FileLocation(text).NativePath(), true); }
// Where MustExist is false the figures are skipped, so the name and type may still be answered
// while the size is not.
MountedFilesystem OfObject(const filesystem_object& object) {
  return OfPath(object.Location().NativePath(), object.MustExist());
}
// Demands an existing path whatever MustExist says.
MountedFilesystem OfSpecialFile(const filesystem_object& object) { return OfPath(object.Location().NativePath(), true); }

// The folder the link itself lies in, not where it points.
MountedFilesystem OfSymlink(const symlink_object& link) { return OfPath(link.Location().Parent().NativePath(), true); }

// The table is loaded once per state; starting again only rewinds the position.
struct ListState {
  MountTable table;
  std::size_t position = 0;
  bool loaded = false;
  bool skipAutofs = false;
};
void Start(ListState& s, void*, void*) {
  if (!s.loaded) {
    s.loaded = true;
    s.skipAutofs = MountTable::SkipsAutomounterEntries();
    s.table.Load();
  }
  s.position = 0;
}
// May be false although nothing is left to produce, since the remaining entries may all be
// skipped. NextFilesystem then raises NoSuchObject itself.
bool AtEnd(ListState& s) { return s.position >= s.table.entries.size(); }
int NextFilesystem(void* result, ListState& s, void*, void*) {
  for (;;) {
    if (s.position >= s.table.entries.size()) throw NoSuchObject();
    // Advancing before the entry is examined means that one which fails is passed over and not
    // tried forever.
    const MountTableEntry& e = s.table.entries[s.position++];
    if (s.skipAutofs && e.type == "autofs") continue;
    try {
      MountedFilesystem fs;
      fs.name = ToUTF8(e.mountPoint);
      fs.path = FileLocation(UText(fs.name)).NativePath();
      fs.kind = e.kind;
      // Copied and not moved, because the table serves again after a rewind.
      fs.entry = e;
      // Remote, CD-ROM and automounted filesystems are described from the table alone.
      fs.spaceValid = e.kind == DriveRemovable || e.kind == DriveFixed || e.kind == DriveUnknown;
      // A throw here drops the entry. With a fixed root, a remote mount and a fixed mount that
      // cannot be read, the list has two values: the root with figures and the remote mount
      // without.
      if (fs.spaceValid) ReadSpace(fs);
      // Constructed last, when nothing else can fail, so `result` stays untouched for entries that
      // are dropped.
      new (result) MountedFilesystem(std::move(fs));
      return 1;
    } catch (const std::exception&) {
      // A mount point that cannot be examined is left out of the list.
    }
  }
}
using Filesystems = PluralSteps<ListState, &Start, &AtEnd, &NextFilesystem>;

std::string Name(const MountedFilesystem& fs) {
  if (fs.name.empty()) throw NoSuchObject();
  return fs.name;
}

const struct statvfs64& Space(const MountedFilesystem& fs) {
  // Every space and file-node property goes through this gate, which keeps the zeroed structure
  // from being reported as an empty filesystem.
  if (!fs.spaceValid) throw NoSuchObject();
  return fs.space;
}
// Products past 63 bits are no figure.
std::int64_t Figure(std::uint64_t value) { return value >> 63 ? 0 : static_cast<std::int64_t>(value); }
std::int64_t Size(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  // f_blocks is counted in units of f_frsize, not f_bsize. 1000000 blocks of 4096 bytes give
  // 4096000000, more than 32 bits hold, hence the 64-bit product.
  return Figure(std::uint64_t{s.f_frsize} * s.f_blocks);
}
std::int64_t FreeSpace(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  // f_bfree includes blocks reserved for the superuser, so an ordinary user may be able to write
  // less than this.
  return Figure(std::uint64_t{s.f_frsize} * s.f_bfree);
}
std::int64_t UsedSpace(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  // With 1000 blocks of 4096 bytes and 250 free, 750 * 4096 = 3072000. Reserved blocks count as
  // free here too.
  return Figure(std::uint64_t{s.f_frsize} * (s.f_blocks - s.f_bfree));
}
std::int64_t FreePercent(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  // Multiplied before dividing, to keep the fraction until the end. A filesystem without blocks,
  // as many virtual ones are, gives 0 instead of a division by zero.
  return s.f_blocks == 0 ? 0 : Figure(std::uint64_t{s.f_bfree} * 100 / s.f_blocks);
}
std::int64_t UsedPercent(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  // Rounded down on its own and not taken as 100 minus the free percentage: with 333 of 1000
  // blocks free the two are 33 and 66, which add up to 99. Without blocks both are 0.
  return s.f_blocks == 0 ? 0 : Figure(std::uint64_t{s.f_blocks - s.f_bfree} * 100 / s.f_blocks);
}
// Counts file nodes, not directory entries; some filesystems report no total and give 0.
std::int64_t FileCount(const MountedFilesystem& fs) { return static_cast<std::int64_t>(Space(fs).f_files); }
std::int64_t FreeFileCount(const MountedFilesystem& fs) { return static_cast<std::int64_t>(Space(fs).f_ffree); }
std::int64_t UsedFileCount(const MountedFilesystem& fs) {
  const auto& s = Space(fs);
  return static_cast<std::int64_t>(s.f_files - s.f_ffree);
}
// The fragment size, the same unit the space figures are computed with.
std::int64_t BlockSize(const MountedFilesystem& fs) { return static_cast<std::int64_t>(Space(fs).f_frsize); }

std::string KindText(const MountedFilesystem& fs) {
  // Indexed by the numeric drive kind, so the order of the texts must follow that of the kinds,
  // with DriveUnknown last.
  static const char* const texts[] = {"DRIVE_REMOVABLE", "DRIVE_FIXED",  "DRIVE_REMOTE",
                                      "DRIVE_CDROM",     "DRIVE_AUTOFS", "DRIVE_UNKNOWN"};
  // The kind is signed, so both ends are checked before it is used as an index.
  if (fs.kind < 0 || fs.kind > DriveUnknown) throw NoSuchObject();
  return texts[fs.kind];
}

template <std::string MountTableEntry::*Field>
std::string EntryText(const MountedFilesystem& fs) {
  // A missing mount entry and an empty field give the same answer, so a caller never receives an
  // empty string.
  if (!fs.entry.found || (fs.entry.*Field).empty()) throw NoSuchObject();
  return ToUTF8(fs.entry.*Field);
}

std::string Uuid(const MountedFilesystem& fs) {
  // Tested first, so other users get this error even where there is no mount entry. It is the real
  // user id that counts, not the effective one.
  if (getuid() != 0) throw RequiresRootPrivileges();
  if (!fs.entry.found) throw NoSuchObject();
  const std::string uuid = BlkId::GetUUID(fs.entry);
  if (uuid.empty()) throw NoSuchObject();
  return ToUTF8(uuid);
}

struct FilesystemFile {
  // One type, and room for more than the 35 properties registered below: eight for each of the two
  // names, and nineteen rows.
  StaticRegistrations<1, 64> r;

  void Making(const char* singular, const char* plural, const char* index, const char* of, PropertyCallback make) {
    r.Property(singular, plural, index, of, "filesystem", make, nullptr, NoCacheHook);
  }

  FilesystemFile() {
    const char* t = "filesystem";
    // The size and the destructor must belong to the type the makers and the list construct, as
    // the evaluator provides raw storage for it.
    r.Type(t, sizeof(MountedFilesystem), nullptr, nullptr, Destroy);
    // Both names make the same "filesystem" type, so every property in the table below applies to
    // a "drive" as well.
    for (auto [singular, plural] : {std::pair{"filesystem", "filesystems"}, std::pair{"drive", "drives"}}) {
      Making(singular, plural, "string", "", EvaluatorAdapters::Of<&OfText>);
      Making(singular, plural, "", "file", EvaluatorAdapters::Of<&OfObject>);
      Making(singular, plural, "", "folder", EvaluatorAdapters::Of<&OfObject>);
      Making(singular, plural, "", "device file", EvaluatorAdapters::Of<&OfSpecialFile>);
      Making(singular, plural, "", "fifo file", EvaluatorAdapters::Of<&OfSpecialFile>);
      Making(singular, plural, "", "socket file", EvaluatorAdapters::Of<&OfSpecialFile>);
      Making(singular, plural, "", "symlink", EvaluatorAdapters::Of<&OfSymlink>);
      Filesystems::Register(r, singular, plural, "", "", t);
    }
    // Several rows are synonyms sharing one evaluator: "volume" and "mount point" for "name",
    // "total space" for "size", "filesystem type" for "fstype".
    struct Row {
      const char* singular;
      const char* plural;
      const char* result;
      PropertyCallback evaluate;
    } rows[] = {
        {"name", "names", "string", EvaluatorAdapters::Of<&Name>},
        {"volume", "volumes", "string", EvaluatorAdapters::Of<&Name>},
        {"mount point", "mount points", "string", EvaluatorAdapters::Of<&Name>},
        {"size", "sizes", "integer", EvaluatorAdapters::Of<&Size>},
        {"total space", "total spaces", "integer", EvaluatorAdapters::Of<&Size>},
        {"free space", "free spaces", "integer", EvaluatorAdapters::Of<&FreeSpace>},
        {"used space", "used spaces", "integer", EvaluatorAdapters::Of<&UsedSpace>},
        {"free percent", "free percents", "integer", EvaluatorAdapters::Of<&FreePercent>},
        {"used percent", "used percents", "integer", EvaluatorAdapters::Of<&UsedPercent>},
        {"file count", "file counts", "integer", EvaluatorAdapters::Of<&FileCount>},
        {"free file count", "free file counts", "integer", EvaluatorAdapters::Of<&FreeFileCount>},
        {"used file count", "used file counts", "integer", EvaluatorAdapters::Of<&UsedFileCount>},
        {"type", "types", "string", EvaluatorAdapters::Of<&KindText>},
        {"device name", "device names", "string", EvaluatorAdapters::Of<&EntryText<&MountTableEntry::special>>},
        {"fstype", "fstypes", "string", EvaluatorAdapters::Of<&EntryText<&MountTableEntry::type>>},
        {"filesystem type", "filesystem types", "string", EvaluatorAdapters::Of<&EntryText<&MountTableEntry::type>>},
        {"mount option", "mount options", "string", EvaluatorAdapters::Of<&EntryText<&MountTableEntry::options>>},
        {"block size", "block sizes", "integer", EvaluatorAdapters::Of<&BlockSize>},
        {"uuid", "uuids", "string", EvaluatorAdapters::Of<&Uuid>},
    };
    // The rows go away with the constructor, but the names they point to are string literals and
    // stay valid.
    for (const Row& row : rows)
      r.Property(row.singular, row.plural, "", t, row.result, row.evaluate, nullptr, PassThroughCacheHook);
  }
};

const FilesystemFile filesystemFile;

}  // namespace
