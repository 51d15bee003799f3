// The symbolic-link family: the type "symlink", the ways to find links (by path or bytes, by
// name in a folder, with an encoding, from a filesystem object, by listing a folder), what a
// link says about itself (its names, its text, its own times, owner and link count, its
// parent folders) and the regular file or folder it leads to. A link's own values come from
// its status read without following it; only the conversions follow it.
#include <new>

#include "inspectors/agent/folder_entry_list.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/status_values.h"
#include "inspectors/agent/symlink_object.h"
#include "inspectors/general/user_value.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

const symlink_object& Link(const void* value) { return ValueOf<symlink_object>(value); }
UText Text(const void* value) { return RequireNoNul(StringValueBytes(value)); }
UText Bytes(const void* value) { return RequireNoNul(ValueOf<binary_string>(value).View()); }

// Finding a link.

int Made(void* result, const FileLocation& location) {
  new (result) symlink_object(location);
  return 1;
}
int AtPath(void* result, void* path, void*, void*, void*) {
  return Made(result, filesystem_object::CheckedPath(Text(path)));
}
int AtBytes(void* result, void* bytes, void*, void*, void*) {
  return Made(result, filesystem_object::CheckedBytes(Bytes(bytes)));
}
int NamedInFolder(void* result, void* name, void* folder, void*, void*) {
  return Made(result, filesystem_object::InFolder(ValueOf<filesystem_object>(folder).Location(), Text(name)));
}
int BytesInFolder(void* result, void* bytes, void* folder, void*, void*) {
  return Made(result, filesystem_object::InFolderBytes(ValueOf<filesystem_object>(folder).Location(), Bytes(bytes)));
}
int WithEncoding(void* result, FileLocation location, const void* encoding) {
  EncodingAttachment::Attach(location, ValueOf<IANANamedTextEncoding>(encoding));
  return Made(result, location);
}
int AtPathWithEncoding(void* result, void* path, void* encoding, void*, void*) {
  return WithEncoding(result, filesystem_object::Path(Text(path)), encoding);
}
int AtBytesWithEncoding(void* result, void* bytes, void* encoding, void*, void*) {
  return WithEncoding(result, filesystem_object::Bytes(Bytes(bytes)), encoding);
}
// Both read the status again: a link replaced since the operand was made is no link.
symlink_object OfObject(const filesystem_object& object) { return symlink_object(object.Location()); }
symlink_object OfLink(const symlink_object& link) { return symlink_object(link.Location()); }

bool IsLink(const FileStatus& status) { return status.IsSymbolicLink(); }
symlink_object LinkOfEntry(const FileEntry& entry) { return symlink_object(entry); }
// Dangling links are links too: the walk keeps them.
using LinksOfFolder = FolderEntryList<symlink_object, IsLink, LinkOfEntry, true>;

// What the link leads to.

file FileOf(const symlink_object& link) {
  const filesystem_object target(link.Location());
  if (!target.IsRegularFile()) throw NoSuchObject();
  return file(target);
}
folder FolderOf(const symlink_object& link) {
  const filesystem_object target(link.Location());
  if (!target.IsFolder()) throw NoSuchObject();
  return folder(target);
}

// Names and text.

std::string Pathname(const symlink_object& link) { return LocationKeyString(link.Location(), link.Location().Key()); }
std::string Name(const symlink_object& link) { return LocationNameString(link.Resolved()); }
binary_string PathBytes(const symlink_object& link) { return binary_string(link.Location().Key()); }
std::string Value(const symlink_object& link) { return LinkTargetString(link.Resolved()); }
bool ValueAccessible(const symlink_object& link) { return link.TargetExists(); }

folder ParentFolder(const symlink_object& link) { return folder(filesystem_object::ParentFolderOf(link.Location())); }
std::string LocationText(const symlink_object& link) {
  const FileLocation parent = ParentFolder(link).Location();
  return LocationKeyString(parent, parent.Key());
}

// The ancestors: the state holds the folder reached so far.
int FirstAncestor(void* result, FileLocation& reached, void*, void* link) {
  folder parent = ParentFolder(Link(link));
  reached = parent.Location();
  new (result) folder(std::move(parent));
  return 1;
}
int NextAncestor(void* result, FileLocation& reached, void*, void*) {
  folder parent(filesystem_object::ParentFolderOf(reached));
  reached = parent.Location();
  new (result) folder(std::move(parent));
  return 1;
}
using Ancestors = PluralSteps<FileLocation, nullptr, nullptr, FirstAncestor, NextAncestor>;

// The link's own status.

std::int64_t ModificationTime(const symlink_object& link) { return TimeOfSeconds(link.LinkStatus().st_mtime); }
std::int64_t AccessedTime(const symlink_object& link) { return TimeOfSeconds(link.LinkStatus().st_atime); }
std::int64_t ChangeTime(const symlink_object& link) { return TimeOfSeconds(link.LinkStatus().st_ctime); }
std::int64_t Uid(const symlink_object& link) { return link.LinkStatus().st_uid; }
std::int64_t Gid(const symlink_object& link) { return link.LinkStatus().st_gid; }
std::int64_t LinkCount(const symlink_object& link) { return static_cast<std::int64_t>(link.LinkStatus().st_nlink); }
std::string UserName(const symlink_object& link) { return UserNameForUid(link.LinkStatus().st_uid); }
std::string GroupName(const symlink_object& link) { return GroupNameForGid(link.LinkStatus().st_gid); }

struct SymlinkFamily {
  StaticRegistrations<1, 40> r;
  SymlinkFamily() {
    const char* link = "symlink";
    const char* links = "symlinks";
    const char* object = "filesystem object";
    const char* f = "file";
    const char* d = "folder";
    const char* text = "string";
    const char* bytes = "binary_string";
    const char* encoding = "encoding";
    const char* time = "time";
    const char* integer = "integer";
    const KeyCallback none = NoCacheHook;
    const KeyCallback passThrough = PassThroughCacheHook;
    r.Type(link, sizeof(symlink_object), nullptr, nullptr, DestroySymlinkObject);
    r.Property(link, links, text, "", link, AtPath, nullptr, none);
    r.Property(link, links, bytes, "", link, AtBytes, nullptr, none);
    r.Property(link, links, text, d, link, NamedInFolder, nullptr, none);
    r.Property(link, links, bytes, d, link, BytesInFolder, nullptr, none);
    r.Property(link, links, text, encoding, link, AtPathWithEncoding, nullptr, none);
    r.Property(link, links, bytes, encoding, link, AtBytesWithEncoding, nullptr, none);
    r.Property(link, links, object, "", link, Of<&OfObject>, nullptr, none);
    r.Property(link, links, link, "", link, Of<&OfLink>, nullptr, none);
    LinksOfFolder::Steps::Register(r, link, links, "", d, link, none);
    r.Property(f, "files", link, "", f, Of<&FileOf>, nullptr, none);
    r.Property(d, "folders", link, "", d, Of<&FolderOf>, nullptr, none);
    r.Property("name", "names", "", link, text, OfDirectObject<&Name>, nullptr, none);
    r.Property("pathname", "pathnames", "", link, text, OfDirectObject<&Pathname>, nullptr, none);
    r.Property("location", "locations", "", link, text, OfDirectObject<&LocationText>, nullptr, none);
    r.Property("value", "values", "", link, text, OfDirectObject<&Value>, nullptr, none);
    r.Property("value accessible", "values accessible", "", link, "boolean", OfDirectObject<&ValueAccessible>,
               nullptr, none);
    r.Property("parent folder", "parent folders", "", link, d, OfDirectObject<&ParentFolder>, nullptr, none);
    Ancestors::Register(r, "ancestor", "ancestors", "", link, d, none);
    r.Property("modification time", "modification times", "", link, time, OfDirectObject<&ModificationTime>,
               nullptr, none);
    r.Property("accessed time", "accessed times", "", link, time, OfDirectObject<&AccessedTime>, nullptr, none);
    r.Property("change time", "change times", "", link, time, OfDirectObject<&ChangeTime>, nullptr, none);
    r.Property("user name", "user names", "", link, text, OfDirectObject<&UserName>, nullptr, none);
    r.Property("group name", "group names", "", link, text, OfDirectObject<&GroupName>, nullptr, none);
    r.Property("uid", "uids", "", link, integer, OfDirectObject<&Uid>, nullptr, none);
    r.Property("gid", "gids", "", link, integer, OfDirectObject<&Gid>, nullptr, none);
    r.Property("link count", "link counts", "", link, integer, OfDirectObject<&LinkCount>, nullptr, passThrough);
    r.Cast(link, object, link, Unary<&OfObject>, passThrough);
    r.Cast(link, link, link, Unary<&OfLink>, passThrough);
    r.Cast(f, link, f, Unary<&FileOf>, passThrough);
    r.Cast(d, link, d, Unary<&FolderOf>, passThrough);
    r.Cast(text, link, text, Unary<&Pathname>, passThrough);
    r.Cast(bytes, link, bytes, Unary<&PathBytes>, passThrough);
  }
};

const SymlinkFamily symlinkFamily;

}  // namespace
