// Opening, writing, making and walking stored things by their inventory rows. Every open is
// non-blocking and checked on its descriptor, so a FIFO, socket or device in a stored file's
// place neither holds the agent nor is read as the file.
#include "platform/files/stored_door.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/files/client_file_retry_log.h"
#include "platform/files/database_journal.h"
#include "platform/files/file_error.h"
#include "platform/files/lower_level.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_operations.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/replace_file_contents.h"
#include "platform/files/retry.h"
#include "platform/files/safe_path.h"
#include "platform/files/storage_locations.h"
#include "platform/files/temp_names.h"
#include "platform/files/tree_walk.h"

namespace {

using UnixPlatform::FileReadingPath;
using UnixPlatform::FileWritingPath;

struct Told {
  std::mutex mutex;
  std::set<std::string> paths;
  // Paths whose retries' final failure was said: once until an operation there succeeds.
  std::set<std::string> retried;
};

Told& TheTold() {
  static Told told;
  return told;
}

// What the agent does instead of writing, as the unwritable line says it.
std::string InsteadOf(const StoredEntry& entry) {
  const std::string what = *entry.what ? entry.what : "it";
  switch (entry.failure) {
    case StoredFailure::Held:
      return "the agent holds " + what + " in memory and goes on";
    case StoredFailure::Stops:
      return "the agent cannot go on";
    case StoredFailure::GoesOn:
      break;
  }
  return "the agent goes on without " + (*entry.what ? what : std::string("it"));
}

// Sets aside what stands at the location by the rule, with its line; false when it could not go.
// A file below a folder's row (a download area's) is a file all the same.
StoredKind FileKind(const StoredEntry& entry) {
  return entry.kind == StoredKind::Folder ? StoredKind::RegularFile : entry.kind;
}

bool SetAside(const StoredEntry& entry, const FileLocation& location, const std::string& instead = "it is left as it is") {
  try {
    const StoredKind kind = FileKind(entry);
    const FileLocation aside = StoredInventory::SetAsideUnusable(location, kind, 0777, false, entry.links);
    if (!aside.IsEmpty()) StoredInventory::Say(StoredInventory::SetAsideText(location, kind, aside, entry.links));
    return true;
  } catch (const FileIOError& failure) {
    StoredDoor::TellUnwritable(location, failure.Code(), instead);
    return false;
  }
}

// Whether a link in the row's place may be followed at all: a file's (a lock is never reached
// through one, and a folder row's writers open files below it).
bool FollowsFileLink(const StoredEntry& entry) {
  return entry.links == StoredLinks::FollowPrivate && entry.kind != StoredKind::LockFile &&
         entry.kind != StoredKind::Folder;
}

SafePath::Want WantOf(const StoredEntry& entry) {
  return entry.kind == StoredKind::Folder ? SafePath::Want::Folder : SafePath::Want::File;
}

// The way of a link in the row's place; one that is not followed when the row follows none.
SafePath::Way WayOf(const StoredEntry& entry, const FileLocation& location) {
  if (entry.links != StoredLinks::FollowPrivate || entry.kind == StoredKind::LockFile) return SafePath::Look(location);
  return SafePath::Walk(location, WantOf(entry));
}

// Checks a descriptor just opened for a row's file: a regular file, or it is closed (EINVAL).
// Reads and writes on it wait as usual from then on.
int RegularOnly(int fd, int flags) {
  if (fd < 0) return -1;
  struct stat64 status {};
  if (::fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    CloseRetryingEintr(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

// Opens the row's file with `flags` (never through a link unless `followLink`, never waiting),
// checked to be a regular file on the descriptor.
int OpenRegularForWriting(const FileLocation& target, int flags, mode_t mode, bool followLink = false) {
  return RegularOnly(Open64RetryingEintr(target.NativePath().c_str(),
                                         flags | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY,
                                         mode & ~ProcessUmask::Get()),
                     flags);
}

// The same for the file a followed link's way ends at, opened in the folder the way was checked
// in and never through the path again.
int OpenAtWayEnd(const SafePath::Way& way, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(way.folder->Descriptor(), way.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  mode & ~ProcessUmask::Get());
  } while (fd < 0 && errno == EINTR);
  return RegularOnly(fd, flags);
}

// The row's file at `location` opened with `flags`: at the location itself, never through a link
// there, or where a link the row follows ends along a safe way. A link that is not followed gives
// ELOOP.
int OpenRowFile(const StoredEntry& entry, const FileLocation& location, int flags, mode_t mode) {
  if (FollowsFileLink(entry)) {
    FileStatus status;
    FileStatus::LStat(status, location);
    if (status.IsSymbolicLink()) {
      const SafePath::Way way = SafePath::Walk(location, SafePath::Want::File);
      if (way.Followed()) return OpenAtWayEnd(way, flags, mode);
      errno = ELOOP;
      return -1;
    }
  }
  return OpenRegularForWriting(location, flags, mode);
}

// A name beside a file for its next bytes: ".new" and six letters, as the replace form's scratch.
std::string ScratchName() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".new";
  for (int i = 0; i < 6; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return name;
}

// The replace form through a followed link: the bytes go to a new scratch file in the folder the
// way ends in (made exclusively, never through a link), which takes the owner and mode of the
// file it replaces, is synchronised and renamed over it within that folder. The file error for
// `logged` when a step fails; the old file stands then.
void ReplaceAtWayEnd(const SafePath::Way& way, const FileLocation& logged, UText bytes, mode_t mode) {
  const int folder = way.folder->Descriptor();
  struct stat64 replaced {};
  const bool keep =
      ::fstatat64(folder, way.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode);
  std::string scratch;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    scratch = ScratchName();
    fd = ::openat(folder, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) RaiseWritingError(logged, errno);
  const mode_t bits = keep ? (replaced.st_mode & 07777) : (mode & ~ProcessUmask::Get());
  bool ok = ::fchmod(fd, bits) == 0;
  if (ok && keep && (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()))
    ok = ::fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
  ok = ok && WriteAllRetryingEintr(fd, bytes.begin, bytes.Length());
  ok = ok && ::fsync(fd) == 0;
  int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::renameat(folder, scratch.c_str(), folder, way.name.c_str()) != 0) ok = false;
  if (!ok) {
    error = errno != 0 ? errno : error;
    ::unlinkat(folder, scratch.c_str(), 0);
    RaiseWritingError(logged, error);
  }
}

// Tells once that a link in the place of a row that carries identity or state is not followed:
// it is left as it is, and the write held (errno EPERM for the caller).
bool RefuseUntrusted(const StoredEntry& entry, const FileLocation& location) {
  const std::string line = StoredInventory::UntrustedText(entry, location, InsteadOf(entry) + ".");
  if (!line.empty()) {
    Told& told = TheTold();
    bool tell = false;
    {
      std::lock_guard<std::mutex> guard(told.mutex);
      tell = told.paths.insert(location.Text()).second;
    }
    if (tell) StoredInventory::Say(line);
  }
  errno = EPERM;
  return false;
}

// Makes the row's place ready for a write: what stands there of the wrong kind goes aside by the
// rule, a link the row follows along a safe way gives its way in `way`, and a link that is not
// followed at a row that carries identity or state is left as it is (told once). False when the
// write cannot go on.
bool ReadyToWrite(const StoredEntry& entry, const FileLocation& location, SafePath::Way& way) {
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) return true;
  if (status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode)) return true;
  if (status.IsSymbolicLink()) {
    if (FollowsFileLink(entry)) {
      way = SafePath::Walk(location, SafePath::Want::File);
      if (way.Followed()) return true;
    }
    if (entry.refused == StoredRefusal::Stops) return RefuseUntrusted(entry, location);
  }
  return SetAside(entry, location, InsteadOf(entry));
}

bool WriteWith(const StoredEntry& entry, const FileLocation& location, UText bytes, mode_t mode, int flags) {
  SafePath::Way way;
  if (!ReadyToWrite(entry, location, way)) return false;
  const int fd = way.Followed() ? OpenAtWayEnd(way, flags, mode) : OpenRegularForWriting(location, flags, mode);
  if (fd < 0) {
    StoredDoor::TellUnwritable(location, errno, InsteadOf(entry));
    return false;
  }
  const bool ok = WriteAllRetryingEintr(fd, bytes.begin, bytes.Length());
  const int error = errno;
  CloseRetryingEintr(fd);
  if (!ok) {
    StoredDoor::TellUnwritable(location, error, InsteadOf(entry));
    return false;
  }
  StoredDoor::Written(location);
  return true;
}

// Whether a folder of the data folder other than the global one holds anything: the sites the
// agent had when its database was lost.
bool SiteFolderWithContent(const FileLocation& data) {
  UnixPlatform::FileLoop loop;
  FileLayerAccess::OpenListing(loop, data, UText(), true, true);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    const std::string name = entry.location.Name().text;
    if (name.rfind("__", 0) == 0 || !entry.status.ShowsFolder() || entry.status.kind != FileStatus::Plain) continue;
    UnixPlatform::FileLoop inside;
    FileLayerAccess::OpenListing(inside, entry.location, UText(), true, true);
    if (inside.HasCurrent()) return true;
  }
  return false;
}

// Which row made each path, for a test that asks for it: the journal TVK_STORED_JOURNAL names
// (outside the agent's folders) gets "<row number>\t<path>" for each thing a writer is about to
// make. Nothing is done when the variable is not set.
void NoteWriter(StoredRow row, const FileLocation& location) {
  static const char* const journal = std::getenv("TVK_STORED_JOURNAL");
  if (!journal || !*journal) return;
  const std::string line = std::to_string(static_cast<int>(row)) + "\t" + location.NativePath() + "\n";
  const int fd = Open64RetryingEintr(journal, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAllRetryingEintr(fd, line.data(), line.size());
  CloseRetryingEintr(fd);
}

// The row of a name a place's writer makes beside its file (the settings' scratch and kept
// copies have rows of their own), or the place's row where none has.
StoredRow RowBeside(const StoredEntry& entry, const FileLocation& location) {
  try {
    const StoredEntry* beside = StoredInventory::RowOf(location);
    if (beside && beside->base == entry.base) return beside->row;
  } catch (const DebuggableException&) {
    // No storage folder in this process.
  }
  return entry.row;
}

}  // namespace

namespace StoredDoor {

FileLocation FollowedLocation(StoredRow row, const FileLocation& location) {
  const SafePath::Way way = WayOf(StoredInventory::Entry(row), location);
  return way.Followed() ? FileLocation::FromNativePath(way.RealPath().c_str()) : location;
}

StoredFound OpenForReading(StoredRow row, const FileLocation& location, FileReadingPath& path) {
  const StoredEntry& entry = StoredInventory::Entry(row);
  if (path.IsOpen()) path.Close();
  path.location = location;
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  int fd = -1;
  if (FollowsFileLink(entry)) {
    FileStatus status;
    FileStatus::LStat(status, location);
    if (status.IsSymbolicLink()) {
      const SafePath::Way way = SafePath::Walk(location, SafePath::Want::File);
      if (way.Followed()) {
        do {
          fd = ::openat(way.folder->Descriptor(), way.name.c_str(), flags | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EACCES) return StoredFound::Refused;
      }
      if (fd < 0) {
        // Another link, or one whose file went meanwhile: what carries identity or state is kept
        // as it is (the start stops on it).
        if (entry.refused == StoredRefusal::Stops) return StoredFound::Refused;
        SetAside(entry, location);
        return StoredFound::SetAside;
      }
    }
  }
  if (fd < 0) fd = Open64RetryingEintr(location.NativePath().c_str(), flags, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      // A link that names nothing is there all the same, and of the wrong kind.
      if (!ExistsWithoutFollowing(location)) return StoredFound::Missing;
      SetAside(entry, location);
      return StoredFound::SetAside;
    }
    if (error == EACCES) {
      if (entry.refused == StoredRefusal::Stops) return StoredFound::Refused;
      return SetAside(entry, location) ? StoredFound::SetAside : StoredFound::Refused;
    }
    // A link where none is followed (ELOOP), a socket (ENXIO): of the wrong kind.
    if (error == ELOOP || error == ENXIO || error == EISDIR) {
      SetAside(entry, location);
      return StoredFound::SetAside;
    }
    RaiseReadingError(location, error);
  }
  struct stat64 status {};
  if (::fstat64(fd, &status) != 0) {
    const int error = errno;
    CloseRetryingEintr(fd);
    RaiseReadingError(location, error);
  }
  if (!S_ISREG(status.st_mode)) {
    CloseRetryingEintr(fd);
    SetAside(entry, location);
    return StoredFound::SetAside;
  }
  // Reads of a regular file wait as usual.
  ::fcntl(fd, F_SETFL, 0);
  path.descriptor = fd;
  path.sizeUnavailable = false;
  return StoredFound::Opened;
}

StoredFound OpenStoredForReading(const FileLocation& location, FileReadingPath& path) {
  const StoredEntry* entry = nullptr;
  try {
    entry = StoredInventory::RowOf(location);
  } catch (const DebuggableException&) {
    // No storage folder in this process: nothing it reads is the agent's own.
  }
  if (!entry || entry->kind == StoredKind::Folder) {
    FileLayerAccess::OpenRegular(path, location);
    return StoredFound::Opened;
  }
  const StoredFound found = OpenForReading(entry->row, location, path);
  if (found == StoredFound::Missing) throw FileNotFoundError(location, ENOENT);
  return found;
}

void CreateNew(StoredRow row, const FileLocation& location, FileWritingPath& path, mode_t mode) {
  OpenWriting(row, location, path, StoredOpen::New, mode);
  // Exactly `mode`, whatever the umask.
  ::fchmod(path.descriptor, mode);
}

std::optional<std::string> ReadWhole(StoredRow row, const FileLocation& location, std::size_t limit,
                                     StoredFound* found) {
  if (found) *found = StoredFound::Missing;
  try {
    FileReadingPath path;
    const StoredFound opened = OpenForReading(row, location, path);
    if (found) *found = opened;
    if (opened != StoredFound::Opened) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(path.descriptor, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      if (bytes.size() > limit) return std::nullopt;
    }
    return bytes;
  } catch (const FileIOError&) {
    // Opened or not, what cannot be read is read as nothing; the reader says what it lacks.
    if (found) *found = StoredFound::Opened;
    return std::nullopt;
  }
}

bool Write(StoredRow row, const FileLocation& location, UText bytes, mode_t mode) {
  NoteWriter(row, location);
  const StoredEntry& entry = StoredInventory::Entry(row);
  if (entry.write == StoredWrite::InPlace || entry.write == StoredWrite::Append)
    return WriteWith(entry, location, bytes, mode, O_WRONLY | O_CREAT | O_TRUNC);
  SafePath::Way way;
  if (!ReadyToWrite(entry, location, way)) return false;
  try {
    // Written beside it and renamed over, keeping the mode and owner of the file it replaces.
    if (way.Followed())
      ReplaceAtWayEnd(way, location, bytes, mode);
    else
      ReplaceFileContents(location, bytes, mode, true);
  } catch (const FileIOError& failure) {
    // A scratch name that could not be made carries no code of its own: the call's is kept.
    const int error = failure.Code() != 0 ? failure.Code() : errno;
    TellUnwritable(location, error, InsteadOf(entry));
    return false;
  }
  Written(location);
  return true;
}

int OpenDescriptor(StoredRow row, const FileLocation& location, int flags, mode_t mode) {
  if (flags & O_CREAT) NoteWriter(row, location);
  return OpenRowFile(StoredInventory::Entry(row), location, flags, mode);
}

int OpenDescriptor(const FileLocation& location, int flags, mode_t mode) {
  const StoredEntry* entry = nullptr;
  try {
    entry = StoredInventory::RowOf(location);
  } catch (const DebuggableException&) {
    // No storage folder in this process.
  }
  // A path that is no stored thing is its caller's own choice (a memory file's /proc name, say):
  // its links are followed, and only a regular file is taken all the same.
  return entry ? OpenDescriptor(entry->row, location, flags, mode) : OpenRegularForWriting(location, flags, mode, true);
}

bool OpenForWriting(StoredRow row, const FileLocation& location, FileWritingPath& path, mode_t mode, int flags) {
  const int fd = OpenDescriptor(row, location, O_RDWR | O_CREAT | flags, mode);
  if (fd < 0) return false;
  FileLayerAccess::Adopt(path, location, fd);
  return true;
}

bool StillInPlace(const FileReadingPath& path) {
  if (!path.IsOpen()) return false;
  struct stat64 open {}, named {};
  if (::fstat64(path.descriptor, &open) != 0 || ::stat64(path.location.NativePath().c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool Append(StoredRow row, const FileLocation& location, UText bytes, mode_t mode) {
  NoteWriter(row, location);
  return WriteWith(StoredInventory::Entry(row), location, bytes, mode, O_WRONLY | O_CREAT | O_APPEND);
}

bool Touch(StoredRow row, const FileLocation& location) {
  NoteWriter(row, location);
  const StoredEntry& entry = StoredInventory::Entry(row);
  // A marker already there is no write: a place told unwritable stays told.
  if (StoredInventory::IsOfKind(location, StoredKind::RegularFile, entry.links)) return true;
  return WriteWith(entry, location, UText(), 0666, O_WRONLY | O_CREAT);
}

bool MoveInto(StoredRow row, const FileLocation& from, const FileLocation& location) {
  NoteWriter(row, location);
  const StoredEntry& entry = StoredInventory::Entry(row);
  // What the writer made may have been replaced since: a thing of another kind is set aside
  // under its own path, never moved into the row's place.
  if (!StoredInventory::IsOfKind(from, StoredKind::RegularFile, StoredLinks::NeverFollow)) {
    const StoredEntry* own = StoredInventory::RowOf(from);
    if (ExistsWithoutFollowing(from)) SetAside(own ? *own : entry, from, InsteadOf(own ? *own : entry));
    return false;
  }
  FileStatus status;
  FileStatus::LStat(status, location);
  // A folder in the file's place would take the file inside it: it goes aside first.
  if (status.kind == FileStatus::Plain && S_ISDIR(status.target.st_mode) && !SetAside(entry, location, InsteadOf(entry)))
    return false;
  if (::rename(from.NativePath().c_str(), location.NativePath().c_str()) != 0) {
    TellUnwritable(location, errno, InsteadOf(entry));
    return false;
  }
  Written(location);
  return true;
}

bool Remove(StoredRow row, const FileLocation& location) {
  const StoredEntry& entry = StoredInventory::Entry(row);
  FileStatus status;
  FileStatus::LStat(status, location);
  // Nothing was written: a place told unwritable stays told.
  if (status.kind == FileStatus::Absent) return true;
  // A folder where a file belongs is not the file: it goes aside by the rule.
  if (entry.kind != StoredKind::Folder && status.kind == FileStatus::Plain && S_ISDIR(status.target.st_mode))
    return SetAside(entry, location);
  // A removal that works says nothing of whether the place takes writes again (a full disk
  // still unlinks): what was told unwritable stays told until a write there works.
  if (::unlink(location.NativePath().c_str()) == 0 || errno == ENOENT) return true;
  TellUnwritable(location, errno, InsteadOf(entry));
  return false;
}

bool MakeFolder(StoredRow row, const FileLocation& location, unsigned mode) {
  NoteWriter(row, location);
  const StoredEntry& entry = StoredInventory::Entry(row);
  try {
    const FileLocation aside = StoredInventory::SetAsideUnusable(location, StoredKind::Folder, mode, true, entry.links);
    if (!aside.IsEmpty())
      StoredInventory::Say(StoredInventory::SetAsideText(location, StoredKind::Folder, aside, entry.links));
  } catch (const FileIOError& failure) {
    TellUnwritable(location, failure.Code(), InsteadOf(entry));
    return false;
  }
  return ShowsFolder(location);
}

namespace {

// A journal of another database beside this one is never played back into it: it goes aside,
// with the shared index of a write-ahead log, which indexes that log alone.
void SetAsideForeignJournals(const FileLocation& database) {
  for (const auto& [suffix, kind] : {std::pair{"-journal", JournalKind::Rollback}, std::pair{"-wal", JournalKind::WriteAhead}}) {
    const FileLocation journal(database.Text() + suffix);
    if (!IsForeignJournal(database, journal, kind)) continue;
    try {
      const FileLocation aside = MoveAside(journal);
      const FileLocation index(database.Text() + "-shm");
      if (kind == JournalKind::WriteAhead && ExistsWithoutFollowing(index)) MoveAside(index);
      StoredInventory::Say(journal.NativePath() + " is a journal of another database than " + database.NativePath() +
                           ": moved aside to " + aside.NativePath() + ", and it is not played back.");
    } catch (const FileIOError& failure) {
      StoredDoor::TellUnwritable(journal, failure.Code(), "it is left as it is");
    }
  }
}

}  // namespace

bool PrepareDatabase(StoredRow row, const FileLocation& location) {
  const StoredEntry& entry = StoredInventory::Entry(row);
  if (StoredInventory::Refuses(entry, location)) return false;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const FileLocation file(location.Text() + suffix);
    FileStatus status;
    FileStatus::LStat(status, file);
    if (status.kind == FileStatus::Absent) continue;
    if (status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode)) continue;
    SetAside(entry, file);
  }
  SetAsideForeignJournals(location);
  struct stat64 status {};
  if (row != StoredRow::SiteDatabase || ::lstat64(location.NativePath().c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_size != 0 || !SiteFolderWithContent(location.Parent()))
    return true;
  // What a crash leaves: no bytes at all while the sites it listed still stand.
  try {
    const FileLocation aside = MoveAside(location);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const FileLocation journal(location.Text() + suffix);
      if (ExistsWithoutFollowing(journal)) FileSteps::Move(journal, FileLocation(aside.Text() + suffix));
    }
    StoredInventory::Say(location.NativePath() + " holds no bytes beside site folders with content: taken as missing, " +
                         "moved aside to " + aside.NativePath() + ", and the database is made anew.");
  } catch (const FileIOError& failure) {
    TellUnwritable(location, failure.Code(), "it is left as it is");
  }
  return true;
}

void Walk(StoredRow row, const FileLocation& folder,
          const std::function<void(const FileEntry&, const std::string&)>& visit, bool byteNames) {
  UnixPlatform::FileLoop loop;
  // Kept in byte form, or passed over with the walk's one line per name.
  StartListing(row, folder, loop, UText(byteNames ? "" : "*"), byteNames);
  for (; loop.HasCurrent(); loop.Advance()) visit(loop.Current(), loop.CurrentName());
}

bool TellUnwritable(const FileLocation& location, int error, const std::string& instead) {
  {
    Told& told = TheTold();
    std::lock_guard<std::mutex> guard(told.mutex);
    if (!told.paths.insert(location.Text()).second) return false;
  }
  StoredInventory::Say(location.NativePath() + " cannot be written (" + std::strerror(error) + "): " + instead + ".");
  return true;
}

bool TellUnwritable(StoredRow row, const FileLocation& location, int error) {
  return TellUnwritable(location, error, InsteadOf(StoredInventory::Entry(row)));
}

bool IsUnwritable(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EPERM || error == EACCES;
}

Refusal DatabaseRefusal(const FileLocation& database) {
  for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
    const FileLocation file(database.Text() + suffix);
    // A journal that is not there is made by the write, in the folder.
    if (::access(file.NativePath().c_str(), W_OK) != 0 && errno != ENOENT) return {file, errno};
  }
  if (::access(database.Parent().NativePath().c_str(), W_OK) != 0) return {database.Parent(), errno};
  return {};
}

void DatabaseWritten(const FileLocation& database) {
  for (const char* suffix : {"", "-wal", "-journal", "-shm"}) Written(FileLocation(database.Text() + suffix));
  Written(database.Parent());
}

void Written(const FileLocation& location) {
  // A thing written there anew is met afresh: what went aside before is no longer its story.
  StoredInventory::ForgetSetAside(location);
  Told& told = TheTold();
  std::lock_guard<std::mutex> guard(told.mutex);
  told.paths.erase(location.Text());
}

}  // namespace StoredDoor

// ---- The throwing forms.

namespace {

using UnixPlatform::FileLoop;

// Says a final failure once for each path, a late success always; the door's own line says
// what the agent does instead.
class DoorRetryLog : public FileRetryLog {
 public:
  void RetryWarning(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override {
    DefaultFileRetryLog().RetryWarning(operation, location, second, attempt);
  }
  void RetryError(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override {
    // A place that takes no write is told by the door's own line as the error leaves (Writing).
    if (const std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const FileIOError& failure) {
        if (StoredDoor::IsUnwritable(failure.Code())) return;
      } catch (...) {
        // Any other failure is said as a final failure.
      }
    }
    Told& told = TheTold();
    {
      std::lock_guard<std::mutex> guard(told.mutex);
      if (!told.retried.insert(location.Text()).second) return;
    }
    DefaultFileRetryLog().RetryError(operation, location, second, attempt);
  }
};

DoorRetryLog& TheRetryLog() {
  static DoorRetryLog log;
  return log;
}

template <typename Step>
void Retried(const char* operation, const FileLocation& location, const FileLocation* second, Step&& step) {
  RunWithRetries(RetrySchedule::Bounded, UText(operation), location, second, TheRetryLog(), step);
  Told& told = TheTold();
  std::lock_guard<std::mutex> guard(told.mutex);
  told.retried.erase(location.Text());
}

// The row's entry, once its pattern is known to name the location.
const StoredEntry& Checked(StoredRow row, const FileLocation& location) {
  if (!StoredDoor::Names(row, location)) throw StoredRowMismatch(row, location);
  return StoredInventory::Entry(row);
}

// Runs a writing step; a place that takes no write is told once, and the error leaves as it came.
// A step that only opens (`opens`) is no write that works: on a full disk a file is still made
// or truncated, and its first write fails again.
template <typename Step>
void Writing(const StoredEntry& entry, const FileLocation& location, Step&& step, bool opens = false) {
  try {
    step();
  } catch (const FileIOError& failure) {
    if (StoredDoor::IsUnwritable(failure.Code())) StoredDoor::TellUnwritable(location, failure.Code(), InsteadOf(entry));
    throw;
  }
  if (!opens) StoredDoor::Written(location);
}

bool IsFolderRow(const StoredEntry& entry) { return entry.kind == StoredKind::Folder; }

// Whether the thing at the location is of `kind` under the row's links: a folder row's place is
// a folder, a file below it a regular file.
bool StandsOfKind(const StoredEntry& entry, const FileLocation& location, bool atRow) {
  const StoredKind kind = atRow ? entry.kind : FileKind(entry);
  return StoredInventory::IsOfKind(location, kind == StoredKind::Folder ? kind : StoredKind::RegularFile,
                                   atRow ? entry.links : StoredLinks::NeverFollow);
}

// Whether the location is the row's own place (not a thing below a folder row).
bool AtRow(const StoredEntry& entry, const FileLocation& location) {
  if (!IsFolderRow(entry)) return true;
  bool whole = false;
  try {
    StoredInventory::Names(entry, location, &whole);
  } catch (const DebuggableException&) {
    // No base in this process: nothing below one.
    return true;
  }
  return whole;
}

// What stands at a writer's target of the wrong kind goes aside by the rule; the file error
// when it cannot.
void ClearForWrite(const StoredEntry& entry, const FileLocation& location, bool atRow) {
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent || StandsOfKind(entry, location, atRow)) return;
  // A link that is not followed where identity or state is kept stays as it is.
  if (atRow && status.IsSymbolicLink() && entry.refused == StoredRefusal::Stops) {
    RefuseUntrusted(entry, location);
    throw FilePermissionError(location, EPERM);
  }
  const StoredKind kind = atRow ? entry.kind : FileKind(entry);
  const StoredLinks links = atRow ? entry.links : StoredLinks::NeverFollow;
  FileLocation aside;
  try {
    aside = StoredInventory::SetAsideUnusable(location, kind, 0777, false, links);
  } catch (const FileIOError& failure) {
    if (StoredDoor::IsUnwritable(failure.Code())) StoredDoor::TellUnwritable(location, failure.Code(), InsteadOf(entry));
    throw;
  }
  if (!aside.IsEmpty()) StoredInventory::Say(StoredInventory::SetAsideText(location, kind, aside, links));
}

// Where a file of the row lands: the file a followed link's way ends at (its way then in `way`),
// or the location itself.
SafePath::Way Target(const StoredEntry& entry, const FileLocation& location, bool atRow) {
  if (!atRow || !FollowsFileLink(entry)) return SafePath::Way();
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.IsSymbolicLink() ? SafePath::Walk(location, SafePath::Want::File) : SafePath::Way();
}

}  // namespace

StoredRowMismatch::StoredRowMismatch(StoredRow row, const FileLocation& location) {
  const StoredEntry& entry = StoredInventory::Entry(row);
  text_ = location.NativePath() + " is no path of the row \"" + entry.path + "\"";
}

UText StoredRowMismatch::GetMessage() const { return UText(text_); }

namespace StoredDoor {

bool Names(StoredRow row, const FileLocation& location) {
  try {
    return StoredInventory::Names(StoredInventory::Entry(row), location);
  } catch (const DebuggableException&) {
    return false;
  }
}

namespace {

// The row's file opened for reading, or what stands in the way raised as the file error.
void OpenForReadingOrRaise(StoredRow row, const FileLocation& location, FileReadingPath& path) {
  switch (OpenForReading(row, location, path)) {
    case StoredFound::Opened:
      return;
    case StoredFound::Refused:
      throw FilePermissionError(location, EACCES);
    case StoredFound::Missing:
      break;
    case StoredFound::SetAside: {
      FileNotFoundError gone(location, ENOENT);
      gone.MarkTold();
      throw gone;
    }
  }
  throw FileNotFoundError(location, ENOENT);
}

}  // namespace

void OpenExisting(StoredRow row, const FileLocation& location, FileReadingPath& path) {
  const StoredEntry& entry = Checked(row, location);
  const bool atRow = AtRow(entry, location);
  if (!atRow) {
    // A file below a folder row: a regular file at the path itself, never waiting.
    const int fd = OpenRegularForWriting(location, O_RDONLY, 0);
    if (fd < 0) {
      const int error = errno;
      if (error == EINVAL || error == ELOOP) {
        FileNotFoundError gone(location, ENOENT);
        if (SetAside(entry, location)) gone.MarkTold();
        throw gone;
      }
      RaiseReadingError(location, error);
    }
    if (path.IsOpen()) path.Close();
    path.location = location;
    path.descriptor = fd;
    path.sizeUnavailable = false;
    return;
  }
  OpenForReadingOrRaise(row, location, path);
}

void OpenWriting(StoredRow row, const FileLocation& location, FileWritingPath& path, StoredOpen how, mode_t mode) {
  if (how != StoredOpen::Existing) NoteWriter(row, location);
  const StoredEntry& entry = Checked(row, location);
  const bool atRow = AtRow(entry, location);
  if (how != StoredOpen::Existing) ClearForWrite(entry, location, atRow);
  const SafePath::Way way = Target(entry, location, atRow);
  int flags = O_RDWR;
  switch (how) {
    case StoredOpen::Existing:
      break;
    case StoredOpen::New:
      flags |= O_CREAT | O_EXCL;
      break;
    case StoredOpen::OrCreate:
      flags |= O_CREAT;
      break;
    case StoredOpen::Truncate:
      flags |= O_CREAT | O_TRUNC;
      break;
  }
  Writing(entry, location, [&] {
    const int fd = way.Followed() ? OpenAtWayEnd(way, flags, mode) : OpenRegularForWriting(location, flags, mode);
    if (fd < 0) {
      const int error = errno;
      if (how == StoredOpen::New && error == EEXIST) throw FileExistsError(location, error);
      if (how == StoredOpen::Existing && (error == EINVAL || error == ELOOP)) throw FileNotFoundError(location, ENOENT);
      RaiseWritingError(location, error);
    }
    // An exclusive file gets its mode whatever the umask: no moment in which others could open it.
    if (how == StoredOpen::New && mode != 0666) ::fchmod(fd, mode);
    FileLayerAccess::Adopt(path, location, fd);
  }, true);
}

void Replace(StoredRow row, const FileLocation& location, UText bytes, mode_t mode) {
  NoteWriter(row, location);
  const StoredEntry& entry = Checked(row, location);
  const bool atRow = AtRow(entry, location);
  ClearForWrite(entry, location, atRow);
  const SafePath::Way way = Target(entry, location, atRow);
  Writing(entry, location, [&] {
    if (atRow && (entry.write == StoredWrite::InPlace || entry.write == StoredWrite::Append)) {
      const int flags = O_WRONLY | O_CREAT | O_TRUNC;
      const int fd = way.Followed() ? OpenAtWayEnd(way, flags, mode) : OpenRegularForWriting(location, flags, mode);
      if (fd < 0) RaiseWritingError(location, errno);
      const bool ok = WriteAllRetryingEintr(fd, bytes.begin, bytes.Length());
      const int error = errno;
      CloseRetryingEintr(fd);
      if (!ok) RaisePositionedWritingError(location, error);
      return;
    }
    if (way.Followed())
      ReplaceAtWayEnd(way, location, bytes, mode);
    else
      ReplaceFileContents(location, bytes, mode, true);
  });
}

void Move(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to) {
  NoteWriter(toRow, to);
  const StoredEntry& source = Checked(fromRow, from);
  const StoredEntry& destination = Checked(toRow, to);
  FileStatus status;
  FileStatus::LStat(status, from);
  if (status.kind == FileStatus::Absent) throw FileNotFoundError(from, 0);
  const bool sourceAtRow = AtRow(source, from);
  if (!StandsOfKind(source, from, sourceAtRow)) {
    SetAside(source, from);
    throw FileNotFoundError(from, ENOENT);
  }
  const bool movesFolder = status.ShowsFolder();
  const bool destinationAtRow = AtRow(destination, to);
  // A thing of the wrong kind in the destination's place goes aside; a folder moved onto a
  // folder row's place replaces nothing but an empty folder.
  if (!movesFolder) ClearForWrite(destination, to, destinationAtRow);
  Writing(destination, to, [&] {
    Retried("ForceMoveFile", from, &to, [&] {
      if (::rename(from.NativePath().c_str(), to.NativePath().c_str()) == 0) return;
      const int error = errno;
      if (error == EXDEV) {
        FileSteps::ForceMove(from, to);
        return;
      }
      throw FileMoveError(from, to, error);
    });
  });
}

void Copy(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to) {
  FileReadingPath input;
  OpenExisting(fromRow, from, input);
  CopyOpened(input, std::numeric_limits<std::uint64_t>::max(), toRow, to);
}

void CopyOpened(const FileReadingPath& input, std::uint64_t limit, StoredRow toRow, const FileLocation& to) {
  NoteWriter(toRow, to);
  const StoredEntry& destination = Checked(toRow, to);
  ClearForWrite(destination, to, AtRow(destination, to));
  Writing(destination, to,
          [&] { Retried("ForceCopyFile", input.location, &to, [&] { FileSteps::ForceCopyOpened(input, limit, to); }); });
}

void Delete(StoredRow row, const FileLocation& location) {
  const StoredEntry& entry = Checked(row, location);
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) return;
  Writing(entry, location, [&] {
    Retried("ForceNonexistence", location, nullptr, [&] {
      FileStatus now;
      FileStatus::LStat(now, location);
      if (now.kind == FileStatus::Absent) return;
      // A real folder goes with what is below it; a link, to a folder or not, as a link.
      if (now.kind == FileStatus::Plain && S_ISDIR(now.target.st_mode)) {
        TreeWalk::EmptyFolder(location);
        if (::rmdir(location.NativePath().c_str()) != 0 && errno != ENOENT) RaiseFileError(location, errno);
        return;
      }
      if (::unlink(location.NativePath().c_str()) != 0 && errno != ENOENT) RaiseFileError(location, errno);
    });
  });
}

void EmptyFolder(StoredRow row, const FileLocation& folder) {
  const StoredEntry& entry = Checked(row, folder);
  FileStatus status;
  FileStatus::LStat(status, folder);
  if (!status.ShowsFolder()) return;
  // The folder may be a private link the row follows; what is below it is emptied through it.
  const FileLocation target = StoredDoor::FollowedLocation(row, folder);
  Writing(entry, folder, [&] { Retried("DeleteContents", folder, nullptr, [&] { TreeWalk::EmptyFolder(target); }); });
}

void MakeFolders(StoredRow row, const FileLocation& location, unsigned mode) {
  NoteWriter(row, location);
  const StoredEntry& entry = Checked(row, location);
  // A folder the agent may not read, write or search is no use to the writer that asks for it:
  // where its row goes on without it, it goes aside by the rule and is made anew, before the
  // writer meets the refusal (a damage made while the agent runs).
  const bool shows = ShowsFolder(location);
  const bool refused =
      shows && entry.refused != StoredRefusal::Stops && RefusedAccess(location, R_OK | W_OK | X_OK);
  if (shows && !refused && StandsOfKind(entry, location, AtRow(entry, location))) return;
  Writing(entry, location, [&] {
    const FileLocation base = StoredInventory::BaseOf(entry);
    // The ancestors below the base, each made when missing; a base that is missing is made too.
    // Each folder on the way takes its own row's link rule.
    const auto linksAt = [&](const FileLocation& at) {
      const StoredEntry* own = StoredInventory::RowOf(at);
      return own && own->kind == StoredKind::Folder ? own->links : entry.links;
    };
    const auto usable = [&](const FileLocation& at) {
      if (refused && at.Text() == location.Text()) return false;
      return StoredInventory::IsOfKind(at, StoredKind::Folder, linksAt(at));
    };
    std::vector<FileLocation> missing;
    for (FileLocation at = location; !usable(at); at = at.Parent()) {
      missing.push_back(at);
      if (at.Text() == base.Text() || at.Text().size() <= 1) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      const StoredLinks links = linksAt(*it);
      const FileLocation aside = StoredInventory::SetAsideUnusable(*it, StoredKind::Folder, mode, false, links);
      if (!aside.IsEmpty()) StoredInventory::Say(StoredInventory::SetAsideText(*it, StoredKind::Folder, aside, links));
      Retried("ForceDirectoryExistence", *it, nullptr, [&] { FileSteps::MakeDirectoryExist(*it, mode); });
    }
  });
}

FileLocation UniqueFileIn(StoredRow row, const FileLocation& folder, UText prefix, FileWritingPath* opened) {
  const StoredEntry& entry = Checked(row, folder);
  FileLocation made;
  Writing(entry, folder, [&] {
    if (opened)
      made = ::UniqueFileIn(folder, prefix, *opened);
    else
      made = ::UniqueFileIn(folder, prefix);
  });
  NoteWriter(row, made);
  return made;
}

FileLocation MoveAside(StoredRow row, const FileLocation& location) {
  const StoredEntry& entry = Checked(row, location);
  FileLocation aside;
  Writing(entry, location, [&] { aside = ::MoveAside(location); });
  return aside;
}

void SetMode(StoredRow row, const FileLocation& location, unsigned mode) {
  const StoredEntry& entry = Checked(row, location);
  const SafePath::Way way = Target(entry, location, AtRow(entry, location));
  Writing(entry, location, [&] {
    if (way.Followed()) {
      // On the file the way ends at, opened in its folder.
      const int fd = OpenAtWayEnd(way, O_RDONLY, 0);
      if (fd < 0) RaiseFileError(location, errno);
      const bool ok = ::fchmod(fd, mode) == 0;
      const int error = errno;
      CloseRetryingEintr(fd);
      if (!ok) RaiseFileError(location, error);
      return;
    }
    FileStatus status;
    FileStatus::LStat(status, location);
    if (status.IsSymbolicLink()) throw FilePermissionError(location, ELOOP);
    if (::chmod(location.NativePath().c_str(), mode) != 0) RaiseFileError(location, errno);
  });
}

void SetOwner(StoredRow row, const FileLocation& location, unsigned user, unsigned group) {
  const StoredEntry& entry = Checked(row, location);
  const SafePath::Way way = Target(entry, location, AtRow(entry, location));
  Writing(entry, location, [&] {
    const int done = way.Followed() ? ::fchownat(way.folder->Descriptor(), way.name.c_str(), user, group,
                                                 AT_SYMLINK_NOFOLLOW)
                                    : ::lchown(location.NativePath().c_str(), user, group);
    if (done != 0) RaiseFileError(location, errno);
  });
}

void SetModificationTime(StoredRow row, FileEntry& entry, std::int64_t time) {
  const StoredEntry& own = Checked(row, entry.location);
  Writing(own, entry.location, [&] {
    FileStatus status;
    FileStatus::LStat(status, entry.location);
    // The time of a link's target is no business of the row's.
    if (status.IsSymbolicLink() && own.links == StoredLinks::NeverFollow) throw FilePermissionError(entry.location, ELOOP);
    Retried("SetModificationTime", entry.location, nullptr, [&] { entry.SetModificationTime(time); });
  });
}

void StartListing(StoredRow row, const FileLocation& folder, FileLoop& loop, UText pattern, bool byteNames) {
  const StoredEntry& entry = Checked(row, folder);
  // A folder of another kind (a link the row does not follow, a file) lists nothing.
  if (!StoredInventory::IsOfKind(folder, StoredKind::Folder, entry.kind == StoredKind::Folder ? entry.links
                                                                                               : StoredLinks::NeverFollow)) {
    loop.Reset();
    return;
  }
  if (byteNames)
    FileLayerAccess::OpenListing(loop, folder, pattern, true, true);
  else
    FileLayerAccess::Start(loop, folder, pattern, FileLoop::Undecodable::PassOver);
}

}  // namespace StoredDoor

// ---- The link rule's places.

struct StoredPlaceMaker {
  static StoredPlace Make(const StoredEntry* entry, const FileLocation& location) {
    StoredPlace place;
    place.named_ = location;
    place.entry_ = entry;
    const bool follows = entry && FollowsFileLink(*entry);
    const SafePath::Way way = follows ? SafePath::Walk(location, SafePath::Want::File) : SafePath::Look(location);
    if (!way.origin) {
      place.error_ = way.error != 0 ? way.error : ENOENT;
      return place;
    }
    place.error_ = 0;
    if (way.Followed()) {
      place.how_ = StoredPlace::Reached::ThroughLink;
      place.folder_ = way.folder;
      place.folderPath_ = way.folderPath;
      place.name_ = way.name;
      return place;
    }
    place.how_ = way.link ? StoredPlace::Reached::NotFollowed : StoredPlace::Reached::Itself;
    place.folder_ = way.origin;
    place.folderPath_ = way.originPath;
    const std::string native = location.NativePath();
    place.name_ = native.substr(native.rfind('/') == std::string::npos ? 0 : native.rfind('/') + 1);
    place.keptAsItIs_ = way.link && entry && entry->refused == StoredRefusal::Stops;
    return place;
  }
  static const StoredEntry* EntryOf(const StoredPlace& place) { return place.entry_; }
};

FileLocation StoredPlace::Real(const std::string& suffix) const {
  if (how_ == Reached::Unreached) return FileLocation::FromNativePath((named_.NativePath() + suffix).c_str());
  return FileLocation::FromNativePath(((folderPath_ == "/" ? "/" : folderPath_ + "/") + name_ + suffix).c_str());
}

int StoredPlace::Status(const std::string& suffix, struct stat& status) const {
  if (!folder_) return error_;
#if defined(O_PATH)
  // Taken on a descriptor of the name itself (a link's own, never what it names), as a read takes
  // its file's: the two statuses are read the same way and compare alike.
  const int fd = ::openat(folder_->Descriptor(), (name_ + suffix).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fstat(fd, &status) == 0 ? 0 : errno;
  ::close(fd);
  return result;
#else
  return ::fstatat(folder_->Descriptor(), (name_ + suffix).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#endif
}

int StoredPlace::OpenForReading(const std::string& suffix) const {
  if (!folder_) {
    errno = error_;
    return -1;
  }
  int fd = -1;
  do {
    fd = ::openat(folder_->Descriptor(), (name_ + suffix).c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int StoredPlace::CreateNew(const std::string& suffix, mode_t mode) const {
  if (!folder_) {
    errno = error_;
    return -1;
  }
  if (entry_) NoteWriter(RowBeside(*entry_, Real(suffix)), Real(suffix));
  int fd = -1;
  do {
    fd = ::openat(folder_->Descriptor(), (name_ + suffix).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool StoredPlace::Rename(const std::string& from, const std::string& to, Renaming how) const {
  if (!folder_) {
    errno = error_;
    return false;
  }
  const int folder = folder_->Descriptor();
  const std::string source = name_ + from;
  const std::string target = name_ + to;
  if (entry_) NoteWriter(RowBeside(*entry_, Real(to)), Real(to));
  if (how == Renaming::Replacing) return ::renameat(folder, source.c_str(), folder, target.c_str()) == 0;
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
  return ::renameat2(folder, source.c_str(), folder, target.c_str(),
                     how == Renaming::Exchanging ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
#else
  errno = EINVAL;
  return false;
#endif
}

bool StoredPlace::Remove(const std::string& suffix) const {
  if (!folder_) {
    errno = error_;
    return false;
  }
  return ::unlinkat(folder_->Descriptor(), (name_ + suffix).c_str(), 0) == 0;
}

namespace StoredDoor {

StoredPlace Reach(StoredRow row, const FileLocation& location) {
  return StoredPlaceMaker::Make(&StoredInventory::Entry(row), location);
}

StoredPlace Reach(const FileLocation& location) { return StoredPlaceMaker::Make(nullptr, location); }

bool MayWriteIn(const StoredPlace& place) {
  if (!place.KeptAsItIs()) return true;
  return RefuseUntrusted(*StoredPlaceMaker::EntryOf(place), place.Named());
}

}  // namespace StoredDoor

// ---- For the actions and their downloads.

namespace {

std::atomic<std::uint64_t> nextScratchNumber{0};

}  // namespace

StoredScratchFile::StoredScratchFile(StoredRow row)
    : row_(row),
      location_(StoredInventory::LocationOf(row, std::string(), std::to_string(nextScratchNumber.fetch_add(1)))) {
  StoredDoor::Delete(row_, location_);
}

StoredScratchFile::~StoredScratchFile() {
  try {
    StoredDoor::Delete(row_, location_);
  } catch (const std::exception&) {
    // Told once by the door; a file left behind is removed when its name comes again.
  }
}

// ---- For the settings, inspectors, cryptography, queries and the user interface.

namespace StoredDoor {

const StoredEntry* RowNaming(const FileLocation& location) {
  try {
    return StoredInventory::RowOf(location);
  } catch (const DebuggableException&) {
    // No storage folder in this process: the folders of the other bases still name their own.
  }
  const std::string& path = location.Text();
  for (const StoredRow folder : {StoredRow::CommonFolder, StoredRow::TemporaryFolder}) {
    const StoredEntry& entry = StoredInventory::Entry(folder);
    const std::string base = StoredInventory::BaseOf(entry).Text();
    if (path == base) return StoredInventory::RowOf(entry.base, std::string());
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/')
      return StoredInventory::RowOf(entry.base, path.substr(base.size() + 1));
  }
  return nullptr;
}

void OpenByPath(const FileLocation& location, FileReadingPath& path) {
  const StoredEntry* row = RowNaming(location);
  if (!row || row->kind == StoredKind::Folder || row->write == StoredWrite::Never) {
    FileLayerAccess::Open(path, location);
    return;
  }
  OpenForReadingOrRaise(row->row, location, path);
}

std::string DatabaseName(const FileLocation& location, bool& noFollow) {
  noFollow = false;
  std::string name = location.NativePath();
  const StoredEntry* row = RowNaming(location);
  if (!row || row->links != StoredLinks::NeverFollow) return name;
  noFollow = true;
  // SQLite's flag refuses a link anywhere on the path: the folders are taken resolved, as SQLite
  // itself takes them without it.
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return name;
  char resolved[PATH_MAX];
  if (::realpath(name.substr(0, slash).c_str(), resolved)) name = std::string(resolved) + name.substr(slash);
  return name;
}

int OpenDatabaseFile(const char* path, int flags, mode_t mode) {
  const int fd = Open64RetryingEintr(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat64 status {};
  if (::fstat64(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    CloseRetryingEintr(fd);
    errno = EINVAL;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void OpenWritingByPath(const FileLocation& location, FileWritingPath& path, StoredOpen how, mode_t mode) {
  if (const StoredEntry* row = RowNaming(location)) {
    OpenWriting(row->row, location, path, how, mode);
    return;
  }
  const int flags = how == StoredOpen::New        ? O_RDWR | O_CREAT | O_EXCL
                    : how == StoredOpen::OrCreate ? O_RDWR | O_CREAT
                    : how == StoredOpen::Truncate ? O_RDWR | O_CREAT | O_TRUNC
                                                  : O_RDWR;
  const int fd = OpenRegularForWriting(location, flags, mode, how != StoredOpen::New);
  if (fd < 0) {
    const int error = errno;
    if (how == StoredOpen::New && error == EEXIST) throw FileExistsError(location, error);
    RaiseWritingError(location, error);
  }
  FileLayerAccess::Adopt(path, location, fd);
}

}  // namespace StoredDoor

// ---- For archives, registration, peers, the HTTPS server and queries.

namespace {

// Everything below the folder `from` copied into the folder `to`, which exists: links copied as
// links, never followed.
void CopyBelow(const std::string& from, const std::string& to) {
  DIR* folder = ::opendir(from.c_str());
  if (!folder) RaiseReadingError(FileLocation::FromNativePath(from.c_str()), errno);
  struct Closer {
    DIR* folder;
    ~Closer() { ::closedir(folder); }
  } closer{folder};
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder);
    if (!entry) {
      if (errno != 0) RaiseReadingError(FileLocation::FromNativePath(from.c_str()), errno);
      return;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string source = from + "/" + name;
    const std::string copy = to + "/" + name;
    const FileLocation sourceLocation = FileLocation::FromNativePath(source.c_str());
    const FileLocation copyLocation = FileLocation::FromNativePath(copy.c_str());
    struct stat64 status {};
    if (::lstat64(source.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      RaiseReadingError(sourceLocation, errno);
    }
    if (S_ISDIR(status.st_mode)) {
      if (::mkdir(copy.c_str(), 0700) != 0) RaiseWritingError(copyLocation, errno);
      CopyBelow(source, copy);
      if (::chmod(copy.c_str(), status.st_mode & 07777) != 0) RaiseWritingError(copyLocation, errno);
    } else if (S_ISLNK(status.st_mode)) {
      std::vector<char> target(static_cast<std::size_t>(status.st_size) + 2);
      const ssize_t length = ::readlink(source.c_str(), target.data(), target.size() - 1);
      if (length < 0) RaiseReadingError(sourceLocation, errno);
      target[static_cast<std::size_t>(length)] = '\0';
      if (::symlink(target.data(), copy.c_str()) != 0) RaiseWritingError(copyLocation, errno);
    } else if (S_ISREG(status.st_mode)) {
      FileReadingPath input;
      input.location = sourceLocation;
      input.descriptor = OpenRegularForWriting(sourceLocation, O_RDONLY, 0);
      if (input.descriptor < 0) RaiseReadingError(sourceLocation, errno);
      FileSteps::ForceCopyOpened(input, std::numeric_limits<std::uint64_t>::max(), copyLocation);
      if (::chmod(copy.c_str(), status.st_mode & 07777) != 0) RaiseWritingError(copyLocation, errno);
    }
    // A FIFO, socket or device is no file of a folder the agent copies: left out.
  }
}

}  // namespace

namespace StoredDoor {

int OpenFolderDescriptor(StoredRow row, const FileLocation& folder) {
  const StoredEntry& entry = Checked(row, folder);
  const StoredLinks links = AtRow(entry, folder) ? entry.links : StoredLinks::NeverFollow;
  if (!StoredInventory::IsOfKind(folder, StoredKind::Folder, links)) {
    errno = ENOTDIR;
    return -1;
  }
  const FileLocation target = links == StoredLinks::FollowPrivate ? FollowedLocation(row, folder) : folder;
  return Open64RetryingEintr(target.NativePath().c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

int OpenBelow(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat64(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode & ~ProcessUmask::Get());
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat64 status {};
  const bool wantFolder = (flags & O_DIRECTORY) != 0;
  if (::fstat64(fd, &status) != 0 || (wantFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))) {
    CloseRetryingEintr(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads and writes of a regular file wait as usual.
  if (!wantFolder) ::fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

void CopyFolder(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to) {
  NoteWriter(toRow, to);
  const StoredEntry& source = Checked(fromRow, from);
  const StoredEntry& destination = Checked(toRow, to);
  const StoredLinks links = AtRow(source, from) ? source.links : StoredLinks::NeverFollow;
  if (!StoredInventory::IsOfKind(from, StoredKind::Folder, links)) throw DirectoryNotFoundError(from, ENOTDIR);
  const FileLocation real = links == StoredLinks::FollowPrivate ? FollowedLocation(fromRow, from) : from;
  Delete(toRow, to);
  Writing(destination, to, [&] {
    if (::mkdir(to.NativePath().c_str(), 0700) != 0) RaiseWritingError(to, errno);
    CopyBelow(real.NativePath(), to.NativePath());
  });
}

}  // namespace StoredDoor

// ---- For the settings.
namespace StoredDoor {

bool SetAsideFolder(StoredRow row, const StoredPlace& place, const std::string& suffix) {
  const FileLocation location = place.Real(suffix);
  int error = EEXIST;
  for (int n = 1; n <= 100 && error == EEXIST; ++n) {
    const std::string aside = suffix + (n == 1 ? std::string(".bak") : ".bak" + std::to_string(n));
    struct stat taken {};
    if (place.Status(aside, taken) != ENOENT) continue;
    const bool moved = place.Rename(suffix, aside, StoredPlace::Renaming::NotReplacing) ||
                       (errno == EINVAL && place.Rename(suffix, aside, StoredPlace::Renaming::Replacing));
    if (moved) {
      StoredInventory::Say(StoredInventory::SetAsideText(location, StoredKind::RegularFile, place.Real(aside),
                                                         StoredLinks::NeverFollow));
      Written(location);
      return true;
    }
    error = errno;
  }
  TellUnwritable(location, error, InsteadOf(StoredInventory::Entry(row)));
  return false;
}

bool ClearBeside(StoredRow row, const StoredPlace& place, const std::string& suffix) {
  const FileLocation location = place.Real(suffix);
  struct stat status {};
  int error = place.Status(suffix, status);
  if (error == ENOENT) return true;
  // A folder is no leftover of the writer's: it goes aside as the rule sets things aside.
  if (error == 0 && S_ISDIR(status.st_mode)) return SetAsideFolder(row, place, suffix);
  if (error == 0) {
    if (place.Remove(suffix) || errno == ENOENT) {
      Written(location);
      return true;
    }
    error = errno;
  }
  TellUnwritable(location, error, InsteadOf(StoredInventory::Entry(row)));
  return false;
}

}  // namespace StoredDoor
