// The single-attempt steps of creating, deleting, moving and copying, and the named
// operations that retry them.
#include "platform/files/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/retry.h"
#include "platform/files/tree_walk.h"

namespace {

// Creates, deletes, moves and copies files and folders in two layers. The FileSteps functions and
// the creating members of FileLocation make one attempt and throw when it fails; named operations
// such as CreateFile and MoveFile run such a step through Retrying, which repeats it after
// failures held to be transient. File contents are copied by CopyOpenContents, which fills a
// scratch file and renames it into place. A move that meets a file system boundary falls back on
// making the object again at the destination and then deleting the source. Steps mostly look at
// the status first, and then also handle the error if something changed in between.
void RequireNonEmpty(const FileLocation& location) {
  if (location.IsEmpty()) throw EmptyFileLocationError(0);
}

FileStatus StatusOf(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status;
}

bool LinkItself(const FileStatus& status) { return status.IsSymbolicLink(); }

// The destination's folder part of a native path ("" for a name in the current folder).
std::string FolderPart(const std::string& native) {
  // The slash is kept, so that a name can be appended directly: "/a/b" gives "/a/".
  std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

// Moves `from` to `to` unless something is at `to`; false with errno set on failure.
bool RenameNoReplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS say that the flag or the call is not supported. Any other error, EEXIST and
  // EXDEV among them, is the answer itself and goes to the caller in errno.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without the flag: a hard link refuses an existing name as well.
  if (::link(from, to) != 0) {
    // Linux also answers EPERM for a folder, which cannot be hard-linked, so folders take the
    // plain rename below.
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    return ::rename(from, to) == 0;
  }
  ::unlink(from);
  return true;
}

// Copies at most `limit` bytes of an open file, from its start, into a new file at the
// destination. The bytes go to a hidden unique file beside it first, which is moved into place
// only when complete, so a failed copy leaves nothing at the destination, and a replaced
// destination stays as it was. Reading by position lets a retry start over on the same file.
void CopyOpenContents(const UnixPlatform::FileReadingPath& input, std::uint64_t limit,
                      const FileLocation& destination, bool replace) {
  std::string target = destination.NativePath();
  // The scratch file shares the destination's folder because a rename works only within one file
  // system.
  std::string scratch = FolderPart(target) + ".tvkcopy.XXXXXX";
  // mkostemp writes the unique name over the X's in place, so `scratch` holds the real path only
  // after this call, and the guard below must be built after it.
  int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
  if (fd == -1) RaiseWritingError(destination, errno);
  struct Scratch {
    std::string path;
    int fd;
    bool placed = false;
    // Runs on every way out, so each throw below closes the descriptor and removes the unfinished
    // file.
    ~Scratch() {
      if (fd != -1) ::close(fd);
      if (!placed) ::unlink(path.c_str());
    }
  } guard{scratch, fd};

  // mkostemp creates the file for its owner alone; this gives it the mode an ordinary new file
  // would have. With a umask of 022 that is 0644.
  if (::fchmod(fd, 0666 & ~ProcessUmask::Get()) != 0) RaiseWritingError(destination, errno);

  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = 0; offset < limit;) {
    // The last piece is cut to the limit: for a limit of 100000 the reads ask for 65536 and then
    // 34464 bytes.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - offset));
    ssize_t got = ::pread64(input.descriptor, buffer.data(), wanted, static_cast<off64_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseReadingError(input.location, errno);
    }
    // The file may end before the limit, and this is how copying a whole file, where the limit is
    // the largest number there is, comes to its end.
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    const char* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    // A write may take fewer bytes than it was offered, so the rest is offered again from where it
    // stopped.
    while (left > 0) {
      ssize_t put = ::write(fd, p, left);
      if (put < 0) {
        if (errno == EINTR) continue;
        RaisePositionedWritingError(destination, errno);
      }
      p += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  // Some file systems report a failed write only at the close, so its result is checked before the
  // file is moved into place. The guard's descriptor is cleared before anything can throw, since
  // closing it twice could hit a descriptor opened meanwhile.
  int closing = ::close(guard.fd);
  guard.fd = -1;
  if (closing != 0) RaiseWritingError(destination, errno);
  if (replace) {
    // A folder cannot be renamed over; anything else is replaced in one step.
    FileStatus status;
    FileStatus::LStat(status, destination);
    // rmdir takes only an empty folder, so a destination folder with entries raises here and stays
    // as it was.
    if (status.ShowsFolder()) FileSteps::DeleteDirectory(destination);
    if (::rename(scratch.c_str(), target.c_str()) != 0) RaiseWritingError(destination, errno);
  } else if (!RenameNoReplace(scratch.c_str(), target.c_str())) {
    int error = errno;
    // Something took the name after Copy had looked; it gets the same exception type as if Copy
    // had seen it.
    if (error == EEXIST) throw FileExistsError(destination, error);
    RaiseWritingError(destination, error);
  }
  // The scratch name is gone from here on, and the guard must not unlink it.
  guard.placed = true;
}

void CopyContents(const FileLocation& source, const FileLocation& destination, bool replace) {
  UnixPlatform::FileReadingPath input;
  FileLayerAccess::Open(input, source);
  CopyOpenContents(input, std::numeric_limits<std::uint64_t>::max(), destination, replace);
  input.Close();
}

void RequireRegularSource(const FileLocation& source) {
  // A folder, a pipe or nothing at all at the source is reported alike, as a file not found.
  if (!StatusOf(source).ShowsRegularFile()) throw FileNotFoundError(source, 0);
}

// The checks that deleting a folder's contents or the folder itself begins with.
void RequireFolder(const FileLocation& folder) {
  RequireNonEmpty(folder);
  if (!folder.Exists()) throw DirectoryNotFoundError(folder, 0);
  FileStatus status = StatusOf(folder);
  // The folder can vanish between the two looks at it, which is told apart from a folder that was
  // missing from the start.
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  if (!status.ShowsFolder()) throw DirectoryNotFoundError(folder, 0);
}

// A symbolic link whose target cannot travel: made again on the other file system.
void MoveLinkAcross(const FileLocation& source, const FileLocation& destination) {
  std::string from = source.NativePath();
  std::vector<char> target(4096);
  // readlink does not end the text with a NUL, so one byte of the buffer is held back for the
  // terminator set below.
  ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
  if (n < 0) RaiseFileError(source, errno);
  target[static_cast<std::size_t>(n)] = '\0';
  // The new link is made before the old one is deleted, so a failure here leaves the source in
  // place. The target text is carried over unchanged, so a relative one is now resolved from the
  // new folder.
  if (::symlink(target.data(), destination.NativePath().c_str()) != 0) RaiseWritingError(destination, errno);
  FileSteps::DeleteFile(source);
}

}  // namespace

void FileLocation::CreateNewFile(unsigned mode) const {
  if (IsEmpty()) throw FileCreateFailed(0);
  if (Exists()) throw FileFoundError(*this, 0);
  // Cleared so that a failed open that sets no error is reported as FileCreateFailed and not under
  // a stale code.
  errno = 0;
  // Created with the mode itself, so that a file meant to be private is never open to others
  // before the fchmod below (which only undoes what the umask took away).
  int fd = ::open64(NativePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd == -1) {
    int error = errno;
    if (error == 0) throw FileCreateFailed(*this, 0);
    // O_EXCL catches a name that appeared after the test above, and it is reported in the same
    // way.
    if (error == EEXIST) throw FileFoundError(*this, error);
    RaiseFileError(*this, error);
  }
  int error = 0;
  // With a umask of 022 and a mode of 0660 the open makes 0640, and this restores 0660. A mode of
  // 0666 is the ordinary case, where the umask is meant to hold.
  if (mode != 0666 && ::fchmod(fd, mode) != 0) error = errno;
  ::close(fd);
  // This is reached on success too, with 0, and relies on RaiseFileError returning for that value.
  // The error was saved above because close may change errno.
  RaiseFileError(*this, error);
}

void FileLocation::CreateNewDirectory(unsigned mode) const {
  if (IsEmpty()) throw DirectoryCreateFailed(0);
  if (Exists()) throw DirectoryFoundError(*this, 0);
  // The umask still narrows this mode, as no chmod follows; CreateFifo behaves the same.
  if (::mkdir(NativePath().c_str(), mode) != 0) RaiseFileError(*this, errno);
}

void FileLocation::CreateFifo(unsigned mode) const {
  if (IsEmpty()) throw FileCreateFailed(0);
  if (Exists()) throw FileFoundError(*this, 0);
  if (::mkfifo(NativePath().c_str(), mode) != 0) RaiseFileError(*this, errno);
}

void MoveReplacing(const FileLocation& source, const FileLocation& destination) {
  RequireNonEmpty(source);
  RequireNonEmpty(destination);
  const std::string from = source.NativePath();
  // rename replaces an existing destination file in one step. There is no fallback to copying
  // here, so source and destination must be on one file system.
  if (::rename(from.c_str(), destination.NativePath().c_str()) != 0)
    throw FileMoveError(source, destination, errno);
}

namespace FileSteps {

void DeleteFile(const FileLocation& location) {
  if (location.IsEmpty()) throw FileNotFoundError(0);
  if (::unlink(location.NativePath().c_str()) != 0) RaiseFileError(location, errno);
}

void DeleteDirectory(const FileLocation& location) {
  FileStatus status = StatusOf(location);
  if (!status.ShowsFolder()) throw DirectoryNotFoundError(location, 0);
  std::string native = location.NativePath();
  // A link that shows a folder passes the test above, but rmdir refuses links, so the link itself
  // is unlinked and its target stays.
  int result = LinkItself(status) ? ::unlink(native.c_str()) : ::rmdir(native.c_str());
  if (result != 0) RaiseFileError(location, errno);
}

void MakeNonexistent(const FileLocation& location) {
  FileStatus status = StatusOf(location);
  // Nothing there is already the wanted result, so repeating the step after a success does no
  // harm.
  if (status.kind == FileStatus::Absent) return;
  if (status.ShowsFolder())
    DeleteDirectory(location);
  else
    DeleteFile(location);
}

void MakeDirectoryExist(const FileLocation& location, unsigned mode) {
  FileStatus status = StatusOf(location);
  // A folder that is already there is accepted as it is, and `mode` is not applied to it.
  if (status.ShowsFolder()) return;
  if (status.kind != FileStatus::Absent) throw FileFoundError(location, 0);
  if (::mkdir(location.NativePath().c_str(), mode) != 0) RaiseFileError(location, errno);
}

void Move(const FileLocation& source, const FileLocation& destination) {
  if (!source.Exists()) throw FileNotFoundError(source, 0);
  RequireNonEmpty(source);
  RequireNonEmpty(destination);
  if (destination.Exists()) throw FileFoundError(destination, 0);
  std::string from = source.NativePath();
  std::string to = destination.NativePath();
  if (RenameNoReplace(from.c_str(), to.c_str())) return;
  int error = errno;
  // The destination appeared after the test above, so it gets the same exception type as there.
  if (error == EEXIST) throw FileFoundError(destination, error);
  // Only EXDEV, source and destination on different file systems, leads on to copying; every other
  // error is final for this attempt.
  if (error != EXDEV) throw FileMoveError(source, destination, error);

  FileStatus status = StatusOf(source);
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  if (status.ShowsRegularFile()) {
    Copy(source, destination);
    // Deleted only after the copy is complete, so a failed copy leaves the source whole.
    DeleteFile(source);
  } else if (status.ShowsFolder()) {
    CopyDirectoryRecursive(source, destination);
    FileSteps::DeleteRecursive(source);
  } else if (status.kind == FileStatus::DanglingLink || S_ISLNK(status.link.st_mode)) {
    MoveLinkAcross(source, destination);
  } else {
    // A device, pipe or socket cannot be carried to another file system.
    throw MoveAcrossVolumes(source, destination, error);
  }
}

void ForceMove(const FileLocation& source, const FileLocation& destination) {
  if (!source.Exists()) throw FileNotFoundError(source, 0);
  if (!destination.Exists()) {
    Move(source, destination);
    return;
  }
  FileStatus from = StatusOf(source);
  FileStatus to = StatusOf(destination);
  // A regular file and something that is not one do not replace each other. The exception names
  // the source when that is the folder, and otherwise the destination.
  if (from.ShowsRegularFile() != to.ShowsRegularFile()) {
    if (from.ShowsFolder()) throw DirectoryFoundError(source, 0);
    throw DirectoryFoundError(destination, 0);
  }
  // Move refuses an existing destination, so it is cleared first. A destination folder that still
  // has entries raises here, before the source is touched.
  MakeNonexistent(destination);
  Move(source, destination);
}

void Copy(const FileLocation& source, const FileLocation& destination) {
  RequireRegularSource(source);
  // An early answer that spares the copying; the move into place refuses an existing name once
  // more at the end.
  if (destination.Exists()) throw FileExistsError(destination, 0);
  CopyContents(source, destination, false);
}

void ForceCopy(const FileLocation& source, const FileLocation& destination) {
  RequireRegularSource(source);
  CopyContents(source, destination, true);
}

// The source is already open, so its path is not looked up again, and the limit bounds what is
// copied even if the file keeps growing.
void ForceCopyOpened(const UnixPlatform::FileReadingPath& input, std::uint64_t limit, const FileLocation& destination) {
  RequireNonEmpty(destination);
  CopyOpenContents(input, limit, destination, true);
}

void DeleteContents(const FileLocation& folder) {
  RequireFolder(folder);
  TreeWalk::EmptyFolder(folder);
}

void DeleteRecursive(const FileLocation& folder) {
  RequireFolder(folder);
  // rmdir works only on an empty folder, so the contents have to go first.
  TreeWalk::EmptyFolder(folder);
  DeleteDirectory(folder);
}

}  // namespace FileSteps

namespace {

// The step runs from its beginning on each attempt, so it must not count on anything an earlier
// attempt left behind. The test for an empty location is part of the attempt, so its exception
// passes through RunWithRetries like any other failure.
template <typename Step>
void Retrying(const char* name, const FileLocation& location, FileRetryLog& log, Step&& step,
              FileRetries::TransientTest transient = &FileRetries::IsTransient) {
  RunWithRetries(
      RetrySchedule::Long, UText(name), location, nullptr, log,
      [&] {
        RequireNonEmpty(location);
        step();
      },
      transient);
}

template <typename Step>
void Retrying(const char* name, const FileLocation& source, const FileLocation& destination, FileRetryLog& log,
              Step&& step) {
  // No test for transient errors is passed, so RunWithRetries applies its default here; only the
  // form for one location lets the caller choose another.
  RunWithRetries(RetrySchedule::Long, UText(name), source, &destination, log, [&] {
    RequireNonEmpty(source);
    RequireNonEmpty(destination);
    step();
  });
}

}  // namespace

void CreateFile(const FileLocation& location, const unsigned& mode, FileRetryLog& log) {
  Retrying("CreateFile", location, log, [&] { FileLayerAccess::CreateNewFile(location, mode); });
}

void CreateDirectory(const FileLocation& location, const unsigned& mode, FileRetryLog& log) {
  Retrying("CreateDirectory", location, log, [&] { FileLayerAccess::CreateNewDirectory(location, mode); });
}

void DeleteFile(const FileLocation& location, FileRetryLog& log) {
  Retrying("DeleteFile", location, log, [&] { FileSteps::DeleteFile(location); });
}

void DeleteDirectory(const FileLocation& location, FileRetryLog& log) {
  Retrying("DeleteDirectory", location, log, [&] { FileSteps::DeleteDirectory(location); });
}

void MoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  Retrying("MoveFile", source, destination, log, [&] { FileSteps::Move(source, destination); });
}

void CopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  Retrying("CopyFile", source, destination, log, [&] { FileSteps::Copy(source, destination); });
}

void ForceDirectoryExistence(const FileLocation& location, FileRetryLog& log) {
  // 0777 is narrowed by the umask, so with 022 a new folder gets 0755.
  Retrying("ForceDirectoryExistence", location, log, [&] { FileSteps::MakeDirectoryExist(location, 0777); });
}

void ForceDirectoryExistenceWithInfo(const FileLocation& location, const unsigned& mode, FileRetryLog& log) {
  Retrying("ForceDirectoryExistenceWithInfo", location, log, [&] { FileSteps::MakeDirectoryExist(location, mode); });
}

void ForceNonexistence(const FileLocation& location, FileRetryLog& log) {
  Retrying("ForceNonexistence", location, log, [&] { FileSteps::MakeNonexistent(location); });
}

void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  Retrying("ForceMoveFile", source, destination, log, [&] { FileSteps::ForceMove(source, destination); });
}

void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  Retrying("ForceCopyFile", source, destination, log, [&] { FileSteps::ForceCopy(source, destination); });
}

void ForceCopyOpenedFile(const UnixPlatform::FileReadingPath& input, std::uint64_t limit,
                         const FileLocation& destination, FileRetryLog& log) {
  // The operation name is the same as in ForceCopyFile. The open file's location stands as the
  // source and must not be empty, although the bytes are read through the descriptor.
  Retrying("ForceCopyFile", input.location, destination, log,
           [&] { FileSteps::ForceCopyOpened(input, limit, destination); });
}

void DeleteContents(const FileLocation& folder, FileRetryLog& log) {
  RequireNonEmpty(folder);
  // A folder that is not there has nothing to delete, so this returns without starting the
  // retries. The test in RequireFolder still raises if the folder goes missing later.
  if (!folder.Exists()) return;
  Retrying("DeleteContents", folder, log, [&] { FileSteps::DeleteContents(folder); },
           &FileRetries::IsTransientForTreeWalk);
}

void DeleteContents(const FileLocation& folder) {
  RequireNonEmpty(folder);
  if (folder.Exists()) FileSteps::DeleteContents(folder);
}

void DeleteRecursive(const FileLocation& folder, FileRetryLog& log) {
  RequireNonEmpty(folder);
  if (!folder.Exists()) return;
  // Tree walks bring their own test of which errors are worth another attempt.
  Retrying("DeleteRecursive", folder, log, [&] { FileSteps::DeleteRecursive(folder); },
           &FileRetries::IsTransientForTreeWalk);
}

void DeleteRecursive(const FileLocation& folder) {
  RequireNonEmpty(folder);
  if (folder.Exists()) FileSteps::DeleteRecursive(folder);
}

void CreateDirectoryRecursive(const FileLocation& location) {
  FileStatus status = StatusOf(location);
  if (status.ShowsFolder()) return;
  if (status.kind != FileStatus::Absent) throw FileFoundError(location, 0);
  // The parents are made first: for "/a/b/c" with only "/a" there, the calls climb to "/a", which
  // returns at once, and then "/a/b" and "/a/b/c" are made. A relative path with no existing part
  // ends in Parent's InvalidFileLocation.
  if (!location.IsRoot()) CreateDirectoryRecursive(location.Parent());
  // Looks at the status again, so a folder that another process made meanwhile is accepted.
  FileSteps::MakeDirectoryExist(location, 0777);
}

void CopyDirectoryRecursive(const FileLocation& source, const FileLocation& destination) {
  RequireNonEmpty(source);
  RequireNonEmpty(destination);
  if (!source.Exists()) throw DirectoryNotFoundError(source, 0);
  FileStatus status = StatusOf(source);
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  if (!status.ShowsFolder()) throw DirectoryNotFoundError(source, 0);
  // An existing destination is accepted, so the source's entries are added to what it already
  // holds.
  CreateDirectoryRecursive(destination);

  // Takes the retry records of the single copies; it is local, so the caller does not see them.
  FileRetryLog silent;
  // A name that is no text is copied as its bytes.
  UnixPlatform::FileLoop loop;
  FileLayerAccess::OpenListing(loop, source, UText(), true, true);
  for (; loop.HasCurrent(); loop.Advance()) {
    // The reference is to the loop's own copy of the entry. Each level of the recursion has its
    // own loop, so the deeper calls leave it alone.
    const FileEntry& entry = loop.Current();
    FileName name = entry.location.Name();
    FileLocation target = name.binary.empty() ? FileLocation(destination, UText(name.text))
                                              : FileLocation::JoinBytes(destination, UText(name.binary));
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (entry.status.ShowsFolder()) {
      // Links to folders are passed over: following one that points back up the tree would never
      // end.
      if (!LinkItself(entry.status)) CopyDirectoryRecursive(entry.location, target);
      continue;
    }
    // CopyFile refuses an existing target, so a name present in both folders ends the whole copy
    // with an exception, and the entries copied before it stay.
    CopyFile(entry.location, target, silent);
  }
}

FileLocation MoveAside(const FileLocation& location) {
  for (int n = 1;; ++n) {
    // For "/a/x" the names tried are "/a/x.bak", "/a/x.bak2", "/a/x.bak3" and so on.
    const FileLocation aside(location.Text() + (n == 1 ? std::string(".bak") : ".bak" + std::to_string(n)));
    // A dangling link also occupies its name and is stepped over. If the name is taken just after
    // this test, Move raises instead of trying the next number.
    if (ExistsWithoutFollowing(aside)) continue;
    FileSteps::Move(location, aside);
    return aside;
  }
}

FileLocation MakeFolderSettingAsideWhatIsThere(const FileLocation& folder, unsigned mode, FileRetryLog& log) {
  if (folder.IsEmpty()) throw EmptyFileLocationError(0);
  // A folder that can be read, written and searched is kept. The empty location returned tells the
  // caller that nothing was moved.
  if (ShowsFolder(folder) && !RefusedAccess(folder, R_OK | W_OK | X_OK)) return FileLocation();
  FileLocation aside;
  FileStatus status;
  FileStatus::LStat(status, folder);
  // A rename takes a dangling link or a pipe as it takes a file.
  if (status.kind != FileStatus::Absent) aside = MoveAside(folder);
  // The old object has to be out of the way by now, because creating refuses a name that exists.
  CreateDirectory(folder, mode, log);
  return aside;
}

std::string FolderSetAsideText(const FileLocation& folder, const FileLocation& aside) {
  // Only a folder this process was refused goes aside as a folder.
  const char* why = ShowsFolder(aside) ? " could not be read, written or searched" : " was no folder";
  return folder.NativePath() + why + ": moved aside to " + aside.NativePath() + " and the folder made.";
}
