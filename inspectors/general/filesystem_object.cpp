// Building filesystem objects: the location from the input, one status read, the link text;
// their names, paths, parent folder and cache key.
#include "inspectors/general/filesystem_object.h"

#include <unistd.h>

#include <new>

#include "platform/files/computer_files.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "text/strings/binary_strings.h"
#include "text/strings/local_conversions.h"

// The attachment stores its own copy of the encoding, so the location does not depend on the
// lifetime of the caller's value.
void EncodingAttachment::Attach(FileLocation& location, const IANANamedTextEncoding& encoding) {
  location.SetAttachment(std::make_unique<EncodingAttachment>(encoding));
}

// The cast yields null both for a location without an attachment and for one that carries another
// kind. The returned pointer refers into the attachment, so it must not be used after the location
// has given that up.
const IANANamedTextEncoding* EncodingAttachment::Of(const FileLocation& location) {
  const auto* attachment = dynamic_cast<const EncodingAttachment*>(location.Attachment());
  return attachment ? &attachment->Encoding() : nullptr;
}

// Nothing there and a plain item return early and leave linkTarget untouched. What passes the
// switch is treated as a link, whose text is then read.
void ResolveLoadedStatus(ResolvedLocation& resolved, bool mustExist, bool allowDangling) {
  switch (resolved.status.kind) {
    case FileStatus::Absent:
      if (mustExist) throw NoSuchObject();
      return;
    case FileStatus::Plain:
      return;
    case FileStatus::DanglingLink:
      if (!allowDangling) throw NoSuchObject();
      break;
    default:
      break;
  }
  char target[1024];
  // readlink adds no NUL, so only the n bytes it reports are converted. It runs after the status
  // was read, so the link may have gone in between; that failure (-1), like an empty text, becomes
  // NoSuchObject.
  const ssize_t n = ::readlink(resolved.location.NativePath().c_str(), target, sizeof target - 1);
  if (n < 1) throw NoSuchObject();
  resolved.linkTarget = ConvertLocal8BitToUTF8(UText(target, static_cast<std::size_t>(n))).AsUText().ToStdString();
}

// The status has to be loaded first, since ResolveLoadedStatus decides by its kind. The caller
// must have set resolved.location.
void ResolveFileLocation(ResolvedLocation& resolved, bool mustExist, bool allowDangling) {
  FileStatus::Load(resolved.status, resolved.location.NativePath().c_str());
  ResolveLoadedStatus(resolved, mustExist, allowDangling);
}

std::string LinkTargetString(const ResolvedLocation& resolved) {
  if (!resolved.status.IsSymbolicLink()) throw NoSuchObject();
  return resolved.linkTarget;
}

std::string LocationKeyString(const FileLocation& location, UText key) {
  return location.IsBinary() ? AsBinaryString8(key).ToStdString() : key.ToStdString();
}

std::string LocationNameString(const ResolvedLocation& resolved) {
  return LocationKeyString(resolved.location, resolved.location.Name().Key());
}

binary_string LocationNameBinaryString(const ResolvedLocation& resolved) {
  return binary_string(resolved.location.Name().Key());
}

// The location is copied into resolved_ before the call that reads its status from there. The last
// argument refuses broken links even when mustExist is false: a missing item then gives an Absent
// object, but a broken link still raises NoSuchObject.
filesystem_object::filesystem_object(bool mustExist, const FileLocation& location)
    : mustExist_(mustExist), location_(location) {
  resolved_.location = location_;
  ResolveFileLocation(resolved_, mustExist_, false);
}

// Takes over the walk's status, so only a link's text is read from the file system here.
// mustExist_ keeps its default of true, in line with the argument passed below.
filesystem_object::filesystem_object(const FileEntry& entry) : location_(entry.location) {
  resolved_.location = entry.location;
  resolved_.status = entry.status;
  ResolveLoadedStatus(resolved_, true, false);
}

FileLocation filesystem_object::CheckedPath(UText path) {
  if (path.IsEmpty()) throw NoSuchObject();
  return FileLocation(path);
}

FileLocation filesystem_object::InFolder(const FileLocation& folder, UText name) {
  if (name.IsEmpty()) throw NoSuchObject();
  return FileLocation(folder, name);
}

FileLocation filesystem_object::CheckedBytes(UText bytes) {
  if (bytes.IsEmpty()) throw NoSuchObject();
  return FileLocation::FromBytes(bytes);
}

FileLocation filesystem_object::InFolderBytes(const FileLocation& folder, UText bytes) {
  if (bytes.IsEmpty()) throw NoSuchObject();
  return FileLocation::JoinBytes(folder, bytes);
}

// Reads the target's status, so a link to a folder counts as a folder. The 0 for a missing item or
// broken link equals neither S_IFREG nor S_IFDIR, which makes both tests below false without a
// check of their own.
std::uint32_t filesystem_object::TargetType() const {
  const FileStatus& s = Status();
  if (s.kind == FileStatus::Absent || s.kind == FileStatus::DanglingLink) return 0;
  return s.target.st_mode & S_IFMT;
}

bool filesystem_object::IsRegularFile() const { return TargetType() == S_IFREG; }
bool filesystem_object::IsFolder() const { return TargetType() == S_IFDIR; }

std::string filesystem_object::PathnameString() const { return LocationKeyString(location_, location_.Key()); }

filesystem_object filesystem_object::ParentFolder(const filesystem_object& object) {
  return ParentFolderOf(object.StatusLocation());
}

// The root is refused before Parent() is asked for. The one-argument constructor raises
// NoSuchObject for a missing parent, so the test after it only has to turn away items of other
// types.
filesystem_object filesystem_object::ParentFolderOf(const FileLocation& location) {
  if (location.IsRoot()) throw NoSuchObject();
  filesystem_object parent(location.Parent());
  if (!parent.IsFolder()) throw NoSuchObject();
  return parent;
}

std::uint64_t filesystem_object::RegularFileSize() const {
  if (!IsRegularFile()) throw NoSuchObject();
  return static_cast<std::uint64_t>(Status().target.st_size);
}

// The status held by this object goes along as the one to compare with, but only when IsReadable()
// holds; otherwise null is passed.
void filesystem_object::OpenContents(UnixPlatform::FileReadingPath& path) const {
  ComputerFiles::OpenRegular(location_, path, Status().IsReadable() ? &Status().target : nullptr);
}

namespace {

// Writes the most significant byte first at the full width of T: the 32-bit value 0x01020304 uses
// shifts of 24, 16, 8 and 0 and adds 01 02 03 04.
template <typename T>
void AddBigEndian(CacheKey& key, T value) {
  char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * (sizeof(T) - 1 - i)));
  key.AddBytes(UText(bytes, sizeof bytes));
}

// Adds 12 bytes whatever the values: eight for the size, four for the low 32 bits of the time.
void AddSizeAndTime(CacheKey& key, const struct stat64& status) {
  AddBigEndian(key, static_cast<std::uint64_t>(status.st_size));
  AddBigEndian(key, static_cast<std::uint32_t>(status.st_mtime));
}

}  // namespace

// The path is the only part of variable length; after it come 12 bytes for the target, 12 for the
// link and 4 for the kind. Folding both statuses makes a change to the link itself alter the key,
// not just a change to its target.
void filesystem_object::AddToCacheKey(CacheKey& key, const void* value) {
  const auto& object = *static_cast<const filesystem_object*>(value);
  key.AddBytes(object.StatusLocation().Key());
  AddSizeAndTime(key, object.Status().target);
  AddSizeAndTime(key, object.Status().link);
  AddBigEndian(key, static_cast<std::uint32_t>(object.Status().kind));
}

namespace {

const FileLocation& FolderLocation(const void* value) { return ValueOf<filesystem_object>(value).Location(); }

}  // namespace

// RequireNoNul is applied before the name becomes part of a path, because the path is later handed
// on as a C string, which a NUL byte would cut short. The value is constructed in result last, so
// a raised exception leaves that storage without an object.
int MakeFileObject(void* result, void* name, void* directObject, void*, void*) {
  file made(filesystem_object::InFolder(FolderLocation(directObject), RequireNoNul(StringValueBytes(name))));
  if (!made.IsRegularFile()) throw NoSuchObject();
  new (result) file(made);
  return 1;
}

// Works from a whole path, so the direct object is ignored. A path that leads to a regular file
// raises NoSuchObject.
int MakeFolderObject(void* result, void* path, void*, void*, void*) {
  folder made(filesystem_object::CheckedPath(RequireNoNul(StringValueBytes(path))));
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

// The name is joined to the location of the folder in directObject; a link to a folder is
// accepted, since IsFolder looks at the target.
int MakeFolderObjectInFolder(void* result, void* name, void* directObject, void*, void*) {
  folder made(filesystem_object::InFolder(FolderLocation(directObject), RequireNoNul(StringValueBytes(name))));
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

// Only ends the object's life. The storage is not freed here, since the evaluators build values by
// placement new in memory they are given.
void DestroyFilesystemObject(void* value) { static_cast<filesystem_object*>(value)->~filesystem_object(); }
