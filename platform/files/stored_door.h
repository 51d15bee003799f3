// The door through which the agent opens, writes, makes and walks what it stores: each call
// names the inventory's row, and the row says which kind is taken, whether a link is followed,
// how the thing is written and what is done when it cannot be. No open waits, what is of the
// wrong kind meets the inventory's rule, and a place that cannot be written is told once.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_inventory.h"
#include "platform/text_range.h"

// What a reader found in the row's place.
enum class StoredFound {
  Opened,    // the thing, of the row's kind, is open
  Missing,   // nothing is there
  SetAside,  // something of the wrong kind was there: it went aside with its line
  Refused,   // the agent may not read it; it is left as it is
};

namespace UnixPlatform {
class FileLoop;
}

// How a writing open treats the file at the row's place.
enum class StoredOpen {
  Existing,  // it must be there
  New,       // it must not be there (made exclusively, never through a link)
  OrCreate,  // kept when there, made when not
  Truncate,  // made when missing, emptied when there
};

// A writer named a row whose pattern does not name the path it used: the program's own fault,
// never a stored thing's.
struct StoredRowMismatch : DebuggableException {
  StoredRowMismatch(StoredRow row, const FileLocation& location);
  const char* what() const noexcept override { return text_.c_str(); }
  UText GetMessage() const override;

 private:
  std::string text_;
};

namespace StoredDoor {

// Opens the row's file at `location` for reading: without waiting, without following a link
// at the last name unless the row follows a private one, and takes it only when the open
// descriptor is a regular file (a private one, through a link). What is of the wrong kind is set
// aside by the rule (a refused thing too, unless the row stops on it); the path is then closed.
StoredFound OpenForReading(StoredRow row, const FileLocation& location, UnixPlatform::FileReadingPath& path);
// The same for a file whose row is found by its path (StoredInventory::RowOf); a path no row
// names is opened as a plain regular file, never waiting. Raises the file error of a file that
// is missing or cannot be opened, as FileReadingPath::OpenRegularFile does; answers Opened or,
// for a stored thing set aside or refused, SetAside or Refused.
StoredFound OpenStoredForReading(const FileLocation& location, UnixPlatform::FileReadingPath& path);
// A new file in the row's place, made exclusively with `mode` (whatever the umask: no moment in
// which another user could open it), never through a link; the file error when it cannot be.
void CreateNew(StoredRow row, const FileLocation& location, UnixPlatform::FileWritingPath& path, mode_t mode);

// The whole file, when it is open and no longer than `limit` bytes; nothing otherwise, never an
// exception (`found` says Opened for one that could not be read or is longer, which its reader
// tells as it tells any bytes it cannot take).
std::optional<std::string> ReadWhole(StoredRow row, const FileLocation& location, std::size_t limit,
                                     StoredFound* found = nullptr);

// Where the row's thing at `location` really is: for a row that follows a private link, the thing
// of its kind the link ends at (its real path); the location itself otherwise.
FileLocation FollowedLocation(StoredRow row, const FileLocation& location);

// Writes `bytes` as the row's whole file at `location`, in the row's write form: beside the
// file and renamed over it (the settings' form), or in place. A link the row follows is
// written through: the file it ends at is replaced in its own folder and keeps its owner and
// mode. False when the place cannot be written; that is told once for the path (see
// TellUnwritable) and the caller holds the value.
bool Write(StoredRow row, const FileLocation& location, UText bytes, mode_t mode = 0666);
// Opens the row's file for reading and writing, made when missing (`mode` less the umask), never
// through a link the row does not follow and never waiting; false (errno set, the path left
// closed) when what stands there is no regular file or cannot be opened. The caller sets aside
// what is of the wrong kind (SetAsideUnusable) and tells it where it can.
bool OpenForWriting(StoredRow row, const FileLocation& location, UnixPlatform::FileWritingPath& path,
                    mode_t mode = 0666, int flags = 0);
// The descriptor of the row's file (or of a file below the row's folder) opened with `flags`
// (O_RDONLY, O_RDWR | O_CREAT, ...; `mode` less the umask for a new one), never through a link
// and never waiting, checked to be a regular file; -1 with errno set otherwise (EINVAL for
// something of the wrong kind). Close-on-exec; reads and writes on it wait as usual.
int OpenDescriptor(StoredRow row, const FileLocation& location, int flags, mode_t mode = 0666);
// The same for a path whose row is found by its path; one no row names is the caller's own and
// is opened the same way but through its links.
int OpenDescriptor(const FileLocation& location, int flags, mode_t mode = 0666);
// Whether the open path is still the file at its location: not moved, removed or replaced, its
// folder included.
bool StillInPlace(const UnixPlatform::FileReadingPath& path);
// Adds `bytes` at the end of the row's file (made when missing); false as Write.
bool Append(StoredRow row, const FileLocation& location, UText bytes, mode_t mode = 0666);
// An empty file in the row's place (a marker), left as it is when there; false as Write.
bool Touch(StoredRow row, const FileLocation& location);
// Puts the file at `from` (one its writer made beside the row's place) in the row's place in
// one step, replacing what is there; false (told once) when the place takes no write.
bool MoveInto(StoredRow row, const FileLocation& from, const FileLocation& location);
// Removes the row's file; false (told once) when it stays.
bool Remove(StoredRow row, const FileLocation& location);
// Makes the row's folder (its parent must exist), setting aside what stands there by the rule;
// false when it cannot be made, with the rule's line.
bool MakeFolder(StoredRow row, const FileLocation& location, unsigned mode = 0777);

// Before the SQLite layer opens the row's database: the file and its journals are each of the
// right kind or absent (what is not goes aside by the rule), and a database of no bytes beside a
// site folder with content is taken as missing (moved aside with its line, and its journals).
// False when the database is refused to the agent.
bool PrepareDatabase(StoredRow row, const FileLocation& location);

// The entries of the row's folder, each handed to `visit` with its status and its name's bytes.
// A name the locale cannot convert is passed over with one line, unless `byteNames` keeps it in
// byte form.
void Walk(StoredRow row, const FileLocation& folder,
          const std::function<void(const FileEntry&, const std::string&)>& visit, bool byteNames = false);

// ---- The forms for writers that answer a failure with the file error, as the named file
// operations do. Each names its row, takes only the row's kind (what stands there of another
// kind goes aside by the rule first), never follows a link the row does not, never waits, and
// retries only what may pass by itself, for a second at most and never past a stop request. A
// place that takes no write is told once (TellUnwritable) before the error leaves.

// Opens the row's file for reading; FileNotFoundError when nothing of its kind is there (what
// was of another kind went aside with its line), FilePermissionError when the agent may not read
// it, the file error of the open otherwise.
void OpenExisting(StoredRow row, const FileLocation& location, UnixPlatform::FileReadingPath& path);
// Opens the row's file for reading and writing as `how` says (`mode` less the umask for a new
// one); the file error when it cannot.
void OpenWriting(StoredRow row, const FileLocation& location, UnixPlatform::FileWritingPath& path, StoredOpen how,
                 mode_t mode = 0666);
// The row's whole file replaced by `bytes` in the row's write form (Write), the file error when
// it cannot be.
void Replace(StoredRow row, const FileLocation& location, UText bytes, mode_t mode = 0666);
// Moves what is at `from` (a thing of `fromRow`) to `to` (of `toRow`) in one step where both lie
// on one file system, replacing a file of the kind there; across file systems a file is copied
// and the source removed. FileNotFoundError for a missing source.
void Move(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to);
// Copies the regular file at `from` (never through a link its row does not follow) to `to`,
// replacing what is there: written beside it and renamed over, so a failed copy leaves the old
// file or nothing.
void Copy(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to);
// The same from a file already open, at most `limit` bytes from its start.
void CopyOpened(const UnixPlatform::FileReadingPath& input, std::uint64_t limit, StoredRow toRow,
                const FileLocation& to);
// Makes sure nothing is at the row's place: a file or link is removed, a folder with everything
// below it, never following a link out of it. Nothing to do when nothing is there.
void Delete(StoredRow row, const FileLocation& location);
// Removes everything below the row's folder and keeps the folder; nothing for a missing one.
void EmptyFolder(StoredRow row, const FileLocation& folder);
// Makes the row's folder and its missing ancestors below the row's base (`mode` less the umask),
// setting aside what stands in the folder's place by the rule; the file error when it cannot.
void MakeFolders(StoredRow row, const FileLocation& location, unsigned mode = 0777);
// A new file (0600) named folder/prefix + six characters, below the row's folder; `opened`, when
// given, holds it open for reading and writing. Its location.
FileLocation UniqueFileIn(StoredRow row, const FileLocation& folder, UText prefix,
                          UnixPlatform::FileWritingPath* opened = nullptr);
// Moves the row's thing at `location` to its first free ".bak" name; where it went.
FileLocation MoveAside(StoredRow row, const FileLocation& location);
// Permission bits and owner of the row's thing, never through a link.
void SetMode(StoredRow row, const FileLocation& location, unsigned mode);
void SetOwner(StoredRow row, const FileLocation& location, unsigned user, unsigned group);
// The modification time (microseconds since 1970, whole seconds kept) of the row's thing.
void SetModificationTime(StoredRow row, FileEntry& entry, std::int64_t time);
// Starts `loop` over the row's folder (entries matching `pattern`, "*" for all), names it cannot
// convert passed over with one line (or kept as bytes with `byteNames`). A folder of another kind
// gives no entries.
void StartListing(StoredRow row, const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern = UText("*"),
                  bool byteNames = false);

// Whether the row's pattern names the location (its own path, a name the rule set it aside as,
// or a path below a row that owns what lies below it).
bool Names(StoredRow row, const FileLocation& location);

// A place that cannot be written (no room, a read-only file system, an immutable file or
// folder, no permission): told once with the path and what the agent does instead, until a
// write there succeeds again (Written). True when the line was said now.
bool TellUnwritable(const FileLocation& location, int error, const std::string& instead);
// The same, saying what the row's writer does instead (holds the value, goes on without it).
bool TellUnwritable(StoredRow row, const FileLocation& location, int error);
// Whether a failed write's `error` is of such a place, rather than of what stands in it.
bool IsUnwritable(int error);
void Written(const FileLocation& location);

// Where a database's failed write was refused, as the system says it of the file, its journals
// and its folder, in that order (a failed write says little of why: an immutable file fails it
// as an I/O error). `error` is 0 when each of them takes writes.
struct Refusal {
  FileLocation where;
  int error = 0;
};
Refusal DatabaseRefusal(const FileLocation& database);
// A write of the database went through: each place DatabaseRefusal may name is told again.
void DatabaseWritten(const FileLocation& database);

}  // namespace StoredDoor

// ---- The link rule: a stored file reached through the folder its way was checked in.

namespace SafePath {
class HeldFolder;
}

// The row's file as the door reached it, for a writer that itself opens, makes, renames and
// removes the file and names beside it (the settings file's save): the folder the file stands in
// is held open (for a link the row follows along a safe way, the folder the way ends in), and each
// step on the file (`suffix` empty) or on a name made of it and a suffix ("<file>.tmp") goes
// through that folder's descriptor, never through a link at the last name and never through the
// path again.
class StoredPlace {
 public:
  enum class Reached {
    Unreached,    // the folder could not be opened (Error())
    Itself,       // no link in the row's place: the file, or nothing, stands there
    ThroughLink,  // a link the row follows, along a safe way: the file it ends at
    NotFollowed,  // a link the row does not follow: the link itself stands there
  };
  enum class Renaming { Replacing, NotReplacing, Exchanging };

  StoredPlace() = default;
  Reached How() const { return how_; }
  int Error() const { return error_; }
  const FileLocation& Named() const { return named_; }
  // Where the file is (a followed link's end), `suffix` added: for lines and as its key.
  FileLocation Real(const std::string& suffix = std::string()) const;
  // Whether the place is a link its row does not follow where the row carries identity or state:
  // nothing may be written in its place (the start stops on it).
  bool KeptAsItIs() const { return how_ == Reached::NotFollowed && keptAsItIs_; }

  // The status of the name, never through a link; 0 or the error.
  int Status(const std::string& suffix, struct stat& status) const;
  // Opens the name for reading, never through a link and never waiting (the descriptor is
  // non-blocking and close-on-exec); -1 with errno set.
  int OpenForReading(const std::string& suffix = std::string()) const;
  // A new file at the name for writing, made exclusively with `mode` (less the umask), never
  // through a link; -1 with errno set.
  int CreateNew(const std::string& suffix, mode_t mode) const;
  // Renames one name of the folder to another: replacing what is there, only when nothing is, or
  // exchanging the two (false with EINVAL where the system cannot do either in one step).
  bool Rename(const std::string& from, const std::string& to, Renaming how = Renaming::Replacing) const;
  bool Remove(const std::string& suffix) const;

 private:
  friend struct StoredPlaceMaker;
  std::shared_ptr<const SafePath::HeldFolder> folder_;
  std::string folderPath_;
  std::string name_;
  FileLocation named_;
  Reached how_ = Reached::Unreached;
  int error_ = ENOENT;
  bool keptAsItIs_ = false;
  const StoredEntry* entry_ = nullptr;
};

namespace StoredDoor {

// The row's file at `location` as a place (a row's pattern need not name it: a test's folder).
StoredPlace Reach(StoredRow row, const FileLocation& location);
// A path no row names, as its caller's own: a link at its last name is never followed.
StoredPlace Reach(const FileLocation& location);
// Before a write in the place: false, told once (as TellUnwritable tells, which then says nothing
// more for the path) and errno EPERM, when it is to be kept as it is.
bool MayWriteIn(const StoredPlace& place);

}  // namespace StoredDoor

// ---- For the actions and their downloads.

// A request's scratch file in the row's place (a name in the storage folder whose pattern holds
// "<name>"): the name takes a number counted for the process, and what an earlier life left
// there goes first (the file error when it cannot). The holder removes it as it goes; a removal
// that fails is told once by the door and the file is left.
class StoredScratchFile {
 public:
  explicit StoredScratchFile(StoredRow row);
  ~StoredScratchFile();
  StoredScratchFile(const StoredScratchFile&) = delete;
  StoredScratchFile& operator=(const StoredScratchFile&) = delete;

  const FileLocation& Location() const { return location_; }

 private:
  StoredRow row_;
  FileLocation location_;
};

// ---- For the settings, inspectors, cryptography, queries and the user interface: readers that
// are handed a path, whose row is found by it.
namespace StoredDoor {

// The row a path belongs to (StoredInventory::RowOf); null for a path no row names. In a process
// that has no storage folder, only the shared and the temporary folders' rows name theirs.
const StoredEntry* RowNaming(const FileLocation& location);
// Opens the file at `location` for reading: a stored thing through its row (what stands there of
// the wrong kind goes aside by the rule and is read as missing, FileNotFoundError; one the agent
// may not read raises FilePermissionError); a path no row names, a folder row's place or a path
// below it (a file of a download area) and a thing the agent only reads (the installed masthead)
// are opened as they stand, never waiting and never moved. Missing or unopenable, the file error.
void OpenByPath(const FileLocation& location, UnixPlatform::FileReadingPath& path);
// Opens the file at `location` for writing as `how` says: a stored thing through its row
// (OpenWriting); a path no row names is its caller's own (a file an administrator names) and is
// opened through its links, a regular file only, never waiting. The file error when it cannot.
void OpenWritingByPath(const FileLocation& location, UnixPlatform::FileWritingPath& path, StoredOpen how,
                       mode_t mode = 0666);
// The name the SQLite layer opens the database at `location` by: for a stored database whose row
// follows no link, its folder where it really is and `noFollow` set (a link at the database's own
// name is then refused, SQLITE_OPEN_NOFOLLOW); any other as it is named.
std::string DatabaseName(const FileLocation& location, bool& noFollow);
// Opens a file of a database as the SQLite layer asks for it (the database, a journal, the
// folder it syncs), never waiting: only a regular file or a folder is taken, -1 with errno EINVAL
// for a thing of another kind (an open of a FIFO at a database's name would wait for a writer).
int OpenDatabaseFile(const char* path, int flags, mode_t mode);

}  // namespace StoredDoor

// ---- For archives, registration, peers, the HTTPS server and queries.
namespace StoredDoor {

// The row's folder opened read-only for the opens below it (OpenBelow), close-on-exec and never
// waiting; through a link only where the row follows it. -1 with errno set when it is no folder
// of the row's kind or cannot be opened.
int OpenFolderDescriptor(StoredRow row, const FileLocation& folder);
// What is named `name` in the open folder `folder` (one the door or a face opened; AT_FDCWD for
// a path): with O_DIRECTORY in `flags` a folder, else a regular file, opened with `flags`
// (read-only unless they say otherwise; `mode` less the umask for a new file), never through a
// link at its last name and never waiting, close-on-exec; -1 with errno set otherwise (ELOOP for
// a link, EINVAL for a thing of another kind). Reads and writes on it wait as usual.
int OpenBelow(int folder, const char* name, int flags = 0, mode_t mode = 0666);
// A copy of the row's folder at `from` and everything below it at `to` (a place of `toRow`, made
// anew with mode 0700 after what stood there went): files with their bytes and modes, folders,
// and links as links, never followed. The file error when it cannot be; what was copied so far
// is left for the caller to delete.
void CopyFolder(StoredRow fromRow, const FileLocation& from, StoredRow toRow, const FileLocation& to);

}  // namespace StoredDoor

// ---- For the settings.
namespace StoredDoor {

// Before a writer makes a new file at the place's name with `suffix` added (a save's scratch,
// "<file>.tmp"), through the place's folder: a file, link or FIFO there is the writer's own
// leftover and is removed; a folder goes aside by the rule to its first free ".bak" name, with
// the rule's line. False when something stays there, told once for the name (as `row`'s writer
// does instead) until a write there works again (Written).
bool ClearBeside(StoredRow row, const StoredPlace& place, const std::string& suffix);
// A folder at the place's name with `suffix` added ("" for the file itself) goes aside by the rule
// to its first free ".bak" name, with the rule's line, so that the writer's file can take its
// place. False when it stays, told once for the name as ClearBeside tells it.
bool SetAsideFolder(StoredRow row, const StoredPlace& place, const std::string& suffix);

}  // namespace StoredDoor
