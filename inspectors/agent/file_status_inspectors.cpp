// The file-status family: what a filesystem object's status says, links followed: its three
// times, owner and group (ids and names), mode and each permission bit, the permission masks,
// its link count and whether it has an extended access-control list. Every property reads
// the snapshot taken when the object was made; only the names consult the databases again.
#include <cerrno>
#include <string>

#include "data/system/user_lookup.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/status_values.h"
#include "inspectors/general/file_mode.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/user_value.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/strings/local_conversions.h"
#include "text/strings/utf8_validity.h"

// A failed lookup of a file's group, with the text that says why.
class UnixGroupOfFileError : public InspectorDefinedError {
 public:
  explicit UnixGroupOfFileError(std::string text) : text_(std::move(text)) {}
  // The two overrides give the same string, so a caller sees the reason built in GroupName
  // whichever one it asks for.
  UText GetErrorText() const override { return UText(text_); }
  UText GetMessage() const override { return GetErrorText(); }

 private:
  // Held by value, because GroupName puts the message together from temporaries that are gone once
  // the exception is thrown.
  std::string text_;
};

namespace {

using namespace EvaluatorAdapters;

// The status of what the object leads to; NoSuchObject when there is none to read.
const struct stat64& Followed(const filesystem_object& object) {
  // This one test stands in front of every status property below, so none of them reads fields of
  // a status that was never filled in.
  if (!object.Status().IsReadable()) throw NoSuchObject();
  // A reference and not a copy, so callers take the field they need at once and do not keep it
  // beyond the object.
  return object.Status().target;
}
// The whole st_mode goes in, file-type bits included: a regular file with permissions 644 arrives
// as octal 0100644. Picking out a permission class is left to FileMode.
FileMode ModeOf(const filesystem_object& object) { return {static_cast<std::uint32_t>(Followed(object).st_mode)}; }

// st_mtime counts whole seconds, so two changes within one second give equal times.
std::int64_t ModificationTime(const filesystem_object& o) { return TimeOfSeconds(Followed(o).st_mtime); }
std::int64_t AccessedTime(const filesystem_object& o) { return TimeOfSeconds(Followed(o).st_atime); }
// The last change of the inode (owner, mode, links or contents), which is not the time of
// creation.
std::int64_t ChangeTime(const filesystem_object& o) { return TimeOfSeconds(Followed(o).st_ctime); }
// User ids are unsigned 32-bit numbers on Linux; the 64-bit result keeps large ones positive, so
// 4294967294 does not turn into -2.
std::int64_t Uid(const filesystem_object& o) { return Followed(o).st_uid; }
std::int64_t Gid(const filesystem_object& o) { return Followed(o).st_gid; }
std::int64_t LinkCount(const filesystem_object& o) { return static_cast<std::int64_t>(Followed(o).st_nlink); }
FileMode Mode(const filesystem_object& o) { return ModeOf(o); }
bool HasExtendedAcl(const filesystem_object& o) {
  // Called only for its exception: an object without a readable status gives NoSuchObject here and
  // not "false".
  Followed(o);
  return o.HasExtendedAcl();
}

// One permission bit of one class: (Class, Test) of FileMode and PermissionBits.
template <PermissionBits (*Class)(FileMode), bool (*Test)(PermissionBits)>
bool Permission(const filesystem_object& o) {
  // The answer comes from the mode bits alone. It does not say what the running process may do:
  // root can usually read a file for which this is false, and an access-control list is not
  // consulted.
  return Test(Class(ModeOf(o)));
}
template <PermissionBits (*Class)(FileMode)>
std::int64_t Mask(const filesystem_object& o) {
  // Uses the same ModeOf and class selectors as Permission, so a class's mask and its three
  // booleans are drawn from the same st_mode.
  return PermissionBits::AsInteger(Class(ModeOf(o)));
}
bool SetUid(const filesystem_object& o) { return FileMode::IsSetUid(ModeOf(o)); }
bool SetGid(const filesystem_object& o) { return FileMode::IsSetGid(ModeOf(o)); }

// The id is the one in the snapshot, but the name is looked up at evaluation. Unlike GroupName,
// this adds no error handling of its own; whatever the lookup does for an unknown id is the
// result.
std::string UserName(const filesystem_object& o) { return UserNameForUid(Followed(o).st_uid); }

// The last component of the object's location, for the error texts.
std::string NameForMessage(const filesystem_object& o) {
  // File names are arbitrary bytes, while the error text has to be readable. A name that is valid
  // UTF-8 is used as it stands; any other is wrapped as a byte location and shown through its
  // display text.
  const std::string name = o.Location().Name().Key().ToStdString();
  if (IsValidUTF8(UText(name))) return name;
  return FileLocation::FromBytes(UText(name)).DisplayText();
}

// The lookup's return value selects the outcome: zero for a name, a positive errno for a failure,
// and anything left, which is negative, for a group that does not exist. Each failure has its own
// text, so a missing group can be told from a broken lookup.
std::string GroupName(const filesystem_object& o) {
  std::string name;
  const int error = FindGroupNameById(Followed(o).st_gid, name);
  if (error == 0) return ConvertLocal8BitToUTF8(UText(name)).AsUText().ToStdString();
  // Has to be tested before the general case, since ERANGE is itself positive and would otherwise
  // be reported as a plain errno.
  if (error == ERANGE) throw UnixGroupOfFileError("Too many iterations getting the group for " + NameForMessage(o));
  // For a file "a.txt" and error 5 the text ends in "a.txt; errno = 5".
  if (error > 0)
    throw UnixGroupOfFileError("Error getting the group for " + NameForMessage(o) + "; errno = " +
                               std::to_string(error));
  throw UnixGroupOfFileError("No group found for " + NameForMessage(o));
}

// Constructing the one instance registers the family; the struct has no other behaviour.
struct FileStatusFamily {
  // The 24 equals the number of property calls in the constructor, so a property added there calls
  // for a larger number here.
  StaticRegistrations<0, 24> r;
  FileStatusFamily() {
    const char* object = "filesystem object";
    const char* boolean = "boolean";
    const char* integer = "integer";
    // Fills in what the whole family shares: no index, "filesystem object" as the direct object,
    // and NoCacheHook unless a call names another hook.
    auto property = [&](const char* singular, const char* plural, const char* result, PropertyCallback evaluate,
                        KeyCallback key = NoCacheHook) {
      r.Property(singular, plural, "", object, result, evaluate, nullptr, key);
    };
    // The evaluators of the three times return plain 64-bit integers; the result name "time" is
    // what sets them apart from the integer properties.
    property("modification time", "modification times", "time", OfDirectObject<&ModificationTime>);
    property("accessed time", "accessed times", "time", OfDirectObject<&AccessedTime>);
    property("change time", "change times", "time", OfDirectObject<&ChangeTime>);
    property("user name", "user names", "string", OfDirectObject<&UserName>);
    property("group name", "group names", "string", OfDirectObject<&GroupName>);
    property("uid", "uids", integer, OfDirectObject<&Uid>);
    property("gid", "gids", integer, OfDirectObject<&Gid>);
    property("mode", "modes", "mode", OfDirectObject<&Mode>);
    // Each of these nine instantiates Permission with one class and one test. A mismatched pair
    // would still compile, so the names and the template arguments must be kept in step by hand.
    property("user read", "user reads", boolean,
             OfDirectObject<&Permission<FileMode::UserBits, PermissionBits::CanRead>>);
    property("user write", "user writes", boolean,
             OfDirectObject<&Permission<FileMode::UserBits, PermissionBits::CanWrite>>);
    property("user execute", "user executes", boolean,
             OfDirectObject<&Permission<FileMode::UserBits, PermissionBits::CanExecute>>);
    property("group read", "group reads", boolean,
             OfDirectObject<&Permission<FileMode::GroupBits, PermissionBits::CanRead>>);
    property("group write", "group writes", boolean,
             OfDirectObject<&Permission<FileMode::GroupBits, PermissionBits::CanWrite>>);
    property("group execute", "group executes", boolean,
             OfDirectObject<&Permission<FileMode::GroupBits, PermissionBits::CanExecute>>);
    property("other read", "other reads", boolean,
             OfDirectObject<&Permission<FileMode::OtherBits, PermissionBits::CanRead>>);
    property("other write", "other writes", boolean,
             OfDirectObject<&Permission<FileMode::OtherBits, PermissionBits::CanWrite>>);
    property("other execute", "other executes", boolean,
             OfDirectObject<&Permission<FileMode::OtherBits, PermissionBits::CanExecute>>);
    property("setuid", "setuids", boolean, OfDirectObject<&SetUid>);
    property("setgid", "setgids", boolean, OfDirectObject<&SetGid>);
    property("user mask", "user masks", integer, OfDirectObject<&Mask<FileMode::UserBits>>);
    property("group mask", "group masks", integer, OfDirectObject<&Mask<FileMode::GroupBits>>);
    property("other mask", "other masks", integer, OfDirectObject<&Mask<FileMode::OtherBits>>);
    // The one call that overrides the default cache hook.
    property("link count", "link counts", integer, OfDirectObject<&LinkCount>, PassThroughCacheHook);
    property("has extended acl", "has extended acls", boolean, OfDirectObject<&HasExtendedAcl>);
  }
};

// Built during static initialisation, which is when the properties get registered; no other code
// here refers to it.
const FileStatusFamily fileStatusFamily;

}  // namespace
