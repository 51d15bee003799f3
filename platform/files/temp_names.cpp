// Unique names are reserved on disk by creating the object at once: mkostemp and mkdtemp
// create exclusively and never follow a link planted under the chosen name.
#include "platform/files/temp_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_error.h"
#include "platform/files/lower_level.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/local_text.h"
#include "platform/system_paths.h"

namespace {

const FileLocation& TheTempFolder() {
  static const FileLocation folder = [] {
    FileLocation made(LocalText::Local8BitToUTF8(UText(SystemPaths::Map("/var/tmp/"))));
    CreateDirectoryRecursive(made);
    return made;
  }();
  return folder;
}

void RequireNonEmpty(const FileLocation& location) {
  if (location.IsEmpty()) throw EmptyFileLocationError(0);
}

}  // namespace

FileLocation TempFolder() { return TheTempFolder(); }

FileLocation ClientUIFolder(UText suffix) {
  FileLocation folder(TempFolder(), UText("TVK/ClientUI"));
  if (suffix.IsEmpty()) return folder;
  return FileLocation(folder, UText("." + suffix.ToStdString()));
}

namespace {

// Makes the object; for a file, answers its open descriptor when `keep` is set.
FileLocation MakeUnique(const FileLocation& folder, UText prefix, UniqueKind kind, int* keep) {
  const int code = kind == UniqueKind::File ? 0 : 1;
  std::string native = folder.IsEmpty() ? std::string() : folder.NativePath();
  native += '/';
  native += LocalText::UTF8ToLocal8Bit(prefix);
  native += "XXXXXX";
  if (native.size() > 1023) throw CreateUniqueFileLocationFailed(code);
  char buffer[1024] = {};
  std::memcpy(buffer, native.data(), native.size());
  if (kind == UniqueKind::File) {
    int fd = ::mkostemp(buffer, O_CLOEXEC);
    if (fd == -1) throw CreateUniqueFileLocationFailed(code);
    if (keep)
      *keep = fd;
    else
      ::close(fd);
  } else if (!::mkdtemp(buffer)) {
    throw CreateUniqueFileLocationFailed(code);
  }
  return FileLocation::FromNativePath(buffer);
}

}  // namespace

FileLocation CreateUniqueLocation(const FileLocation& folder, UText prefix, UniqueKind kind) {
  return MakeUnique(folder, prefix, kind, nullptr);
}

FileLocation UniqueFileIn(const FileLocation& folder, UText prefix, UnixPlatform::FileWritingPath& opened) {
  RequireNonEmpty(folder);
  if (opened.IsOpen()) opened.Close();
  int fd = -1;
  FileLocation made = MakeUnique(folder, prefix, UniqueKind::File, &fd);
  opened.location = made;
  opened.descriptor = fd;
  return made;
}

FileLocation UniqueFileIn(const FileLocation& folder, UText prefix) {
  RequireNonEmpty(folder);
  return CreateUniqueLocation(folder, prefix, UniqueKind::File);
}

FileLocation UniqueFolderIn(const FileLocation& folder, UText prefix) {
  RequireNonEmpty(folder);
  return CreateUniqueLocation(folder, prefix, UniqueKind::Folder);
}

FileLocation UniqueFifoIn(const FileLocation& folder, UText prefix) {
  RequireNonEmpty(folder);
  FileLocation where = ShowsFolder(folder) ? folder : folder.Parent();
  FileLocation made = CreateUniqueLocation(where, prefix, UniqueKind::File);
  FileSteps::MakeNonexistent(made);
  FileLayerAccess::CreateFifo(made, 0666);
  return made;
}

FileLocation UniqueFileNextTo(const FileLocation& location, UText prefix) {
  RequireNonEmpty(location);
  FileLocation where = ShowsFolder(location) ? location : location.Parent();
  return CreateUniqueLocation(where, prefix, UniqueKind::File);
}

FileLocation UniqueNameNextTo(const FileLocation& location) {
  FileLocation made = UniqueFileNextTo(location, UText("temp"));
  FileSteps::MakeNonexistent(made);
  return made;
}

FileLocation UniqueTempName() {
  FileLocation made = CreateUniqueLocation(TempFolder(), UText("temp"), UniqueKind::File);
  FileSteps::MakeNonexistent(made);
  return made;
}

FileLocation UniqueTempFile(UText prefix) { return CreateUniqueLocation(TempFolder(), prefix, UniqueKind::File); }

FileLocation UniqueTempFifo(UText prefix) { return UniqueFifoIn(TempFolder(), prefix); }

bool TryUniqueTempFile(FileLocation& out, UText prefix) {
  try {
    out = UniqueTempFile(prefix.IsEmpty() ? UText("vantor") : prefix);
    return true;
  } catch (...) {
    return false;
  }
}

void ChangeFileMode(const FileLocation& location, unsigned mode) {
  if (::chmod(location.NativePath().c_str(), mode) != 0) RaiseFileError(location, errno);
}

void ChangeFileOwner(const FileLocation& location, unsigned user, unsigned group) {
  if (::chown(location.NativePath().c_str(), user, group) != 0) RaiseFileError(location, errno);
}
