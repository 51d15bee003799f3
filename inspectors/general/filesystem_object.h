// The relevance values of items of the file system: "filesystem object" and its kinds "file",
// "folder", "application" and "download storage folder". An object is a snapshot: its status
// and link target are read once, when it is built. Other inspector families build objects
// with these constructors and read their status, names and cache keys through these helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "text/strings/text_encodings.h"

struct CacheKey;
class binary_string;

// The "encoding" value that a location was tagged with; locations formed below it inherit it.
class EncodingAttachment : public LocationAttachment {
 public:
  explicit EncodingAttachment(const IANANamedTextEncoding& encoding) : encoding_(encoding) {}
  std::unique_ptr<LocationAttachment> Clone() const override {
    return std::make_unique<EncodingAttachment>(encoding_);
  }
  const IANANamedTextEncoding& Encoding() const { return encoding_; }

  static void Attach(FileLocation& location, const IANANamedTextEncoding& encoding);
  // The encoding the location carries, or null.
  static const IANANamedTextEncoding* Of(const FileLocation& location);

 private:
  IANANamedTextEncoding encoding_;
};

// A location with its status and, for a symbolic link, the link's text.
struct ResolvedLocation {
  std::string linkTarget;
  FileLocation location;
  FileStatus status;
};

// Reads the status of `resolved.location`. Nothing there: NoSuchObject when `mustExist`; a
// broken link: NoSuchObject unless `allowDangling`; a link: its text (at most 1023 bytes,
// InvalidTextEncoding when it does not convert from the local encoding) becomes linkTarget.
void ResolveFileLocation(ResolvedLocation& resolved, bool mustExist, bool allowDangling);
// The same for a status already read (by a folder walk): only the link is read.
void ResolveLoadedStatus(ResolvedLocation& resolved, bool mustExist, bool allowDangling);
// The link's text; NoSuchObject when the location is no symbolic link.
std::string LinkTargetString(const ResolvedLocation& resolved);
// `key` (the location's own or a part of it) as text: a byte-form location's bytes only when
// they are UTF-8, else UnrepresentableBinaryStringU8, so that a string never holds other bytes.
std::string LocationKeyString(const FileLocation& location, UText key);
// The last component: its text, or the bytes of a byte-form name as LocationKeyString takes them.
std::string LocationNameString(const ResolvedLocation& resolved);
// The last component's raw bytes for a byte-form name, else the bytes of its text.
binary_string LocationNameBinaryString(const ResolvedLocation& resolved);

class filesystem_object {
 public:
  // Must exist: NoSuchObject when nothing (or a broken link) is at the location.
  explicit filesystem_object(const FileLocation& location) : filesystem_object(true, location) {}
  // With `mustExist` false, a missing item gives an object whose status is Absent.
  filesystem_object(bool mustExist, const FileLocation& location);
  // From an entry a folder walk has just examined, without reading its status again.
  explicit filesystem_object(const FileEntry& entry);
  filesystem_object(const filesystem_object&) = default;
  filesystem_object& operator=(const filesystem_object&) = default;
  virtual ~filesystem_object() = default;

  // The locations the constructors take, from a path text, from a name in a folder, and the
  // same for bytes. The checked forms, and the folder forms, refuse (NoSuchObject) an empty
  // path or name.
  static FileLocation CheckedPath(UText path);
  static FileLocation Path(UText path) { return FileLocation(path); }
  static FileLocation InFolder(const FileLocation& folder, UText name);
  static FileLocation CheckedBytes(UText bytes);
  static FileLocation Bytes(UText bytes) { return FileLocation::FromBytes(bytes); }
  static FileLocation InFolderBytes(const FileLocation& folder, UText bytes);

  bool MustExist() const { return mustExist_; }
  const FileLocation& Location() const { return location_; }
  const ResolvedLocation& Resolved() const { return resolved_; }
  const FileLocation& StatusLocation() const { return resolved_.location; }
  const FileStatus& Status() const { return resolved_.status; }
  const std::string& LinkTarget() const { return resolved_.linkTarget; }
  bool HasExtendedAcl() const { return extendedAcl_; }
  void SetExtendedAcl(bool value) { extendedAcl_ = value; }

  // The target's type, links followed: S_IFREG, S_IFDIR, ...; 0 for a broken link or nothing.
  std::uint32_t TargetType() const;
  bool IsRegularFile() const;
  bool IsFolder() const;

  // The whole location as LocationKeyString takes it.
  std::string PathnameString() const;
  // The object of the parent folder; NoSuchObject for "/" and for a parent that is no folder,
  // InvalidFileLocation for a location without "/".
  static filesystem_object ParentFolder(const filesystem_object& object);
  // The same for the folder that holds `location`.
  static filesystem_object ParentFolderOf(const FileLocation& location);
  // The target's size when it is a regular file; otherwise NoSuchObject.
  std::uint64_t RegularFileSize() const;
  // Opens the contents for reading: never waiting, a regular file only, and the very file
  // whose status this object holds (a file swapped in since is refused).
  void OpenContents(UnixPlatform::FileReadingPath& path) const;

  // The fold of "file" values: path bytes, both sizes and modification seconds, the state.
  static void AddToCacheKey(CacheKey& key, const void* value);

 private:
  bool mustExist_ = true;
  FileLocation location_;
  bool extendedAcl_ = false;
  ResolvedLocation resolved_;
};

// The kinds only fix the relevance type; each can be made from any object of the same fields.
class file : public filesystem_object {
 public:
  using filesystem_object::filesystem_object;
  explicit file(const filesystem_object& object) : filesystem_object(object) {}
};
class application : public file {
 public:
  using file::file;
};
class folder : public filesystem_object {
 public:
  using filesystem_object::filesystem_object;
  explicit folder(const filesystem_object& object) : filesystem_object(object) {}
};
class download_storage_folder : public folder {
 public:
  using folder::folder;
};

// The evaluators of "file" (string) of a folder, "folder" (string) of the world and
// "folder" (string) of a folder, for families that offer the same forms.
int MakeFileObject(void* result, void* name, void* directObject, void* state, void* userData);
int MakeFolderObject(void* result, void* path, void* directObject, void* state, void* userData);
int MakeFolderObjectInFolder(void* result, void* name, void* directObject, void* state, void* userData);

// Runs the virtual destructor of any filesystem object value.
void DestroyFilesystemObject(void* value);
