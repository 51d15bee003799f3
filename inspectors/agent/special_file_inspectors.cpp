// The device, fifo and socket file families: three kinds of "filesystem object" (so every
// property of one applies), found by path, by name in a folder, from a filesystem object,
// from a symbolic link and by listing a folder. A link to such a file counts as one, under the
// link's name. Device files also tell their type and their major and minor numbers.
#include <cstdint>
#include <new>

#include "inspectors/agent/folder_entry_list.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/symlink_object.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

class device_file : public filesystem_object {
 public:
  explicit device_file(const filesystem_object& object) : filesystem_object(object) {}
};
class fifo_file : public filesystem_object {
 public:
  explicit fifo_file(const filesystem_object& object) : filesystem_object(object) {}
};
class socket_file : public filesystem_object {
 public:
  explicit socket_file(const filesystem_object& object) : filesystem_object(object) {}
};

namespace {

using namespace EvaluatorAdapters;

// The file-type test of each kind, on the status with links followed.
bool IsDevice(const FileStatus& s) { return s.IsReadable() && (S_ISCHR(s.target.st_mode) || S_ISBLK(s.target.st_mode)); }
bool IsFifo(const FileStatus& s) { return s.IsReadable() && S_ISFIFO(s.target.st_mode); }
bool IsSocket(const FileStatus& s) { return s.IsReadable() && S_ISSOCK(s.target.st_mode); }

// One family: its value class, its type's singular and plural names, and its test.
template <typename Kind, bool (*Accepts)(const FileStatus&)>
struct SpecialFileFamily {
  // The object at the location, links followed; NoSuchObject unless it is of this kind.
  static Kind Make(const FileLocation& location) {
    const filesystem_object made(location);
    if (!Accepts(made.Status())) throw NoSuchObject();
    return Kind(made);
  }
  static Kind AtPath(UText path) { return Make(filesystem_object::CheckedPath(RequireNoNul(path))); }
  static Kind InFolder(UText name, const filesystem_object& folder) {
    return Make(filesystem_object::InFolder(folder.Location(), RequireNoNul(name)));
  }
  static Kind OfObject(const filesystem_object& object) { return Make(object.Location()); }
  // Through the link's own location, so a link named by bytes or with an encoding is followed
  // as it was named.
  static Kind OfLink(const symlink_object& link) { return Make(link.Location()); }
  static Kind OfEntry(const FileEntry& entry) { return Make(entry.location); }
  using InFolderList = FolderEntryList<Kind, Accepts, OfEntry, false>;

  template <typename Registrations>
  static void Register(Registrations& r, const char* singular, const char* plural) {
    const char* object = "filesystem object";
    const char* link = "symlink";
    const KeyCallback none = NoCacheHook;
    r.Type(singular, sizeof(Kind), object, nullptr, DestroyFilesystemObject);
    r.Property(singular, plural, object, "", singular, Of<&OfObject>, nullptr, none);
    r.Property(singular, plural, "string", "", singular, Of<&AtPath>, nullptr, none);
    r.Property(singular, plural, "string", "folder", singular, WithArgument<&InFolder>, nullptr, none);
    r.Property(singular, plural, link, "", singular, Of<&OfLink>, nullptr, none);
    InFolderList::Steps::Register(r, singular, plural, "", "folder", singular, none);
    r.Cast(singular, object, singular, Unary<&OfObject>, PassThroughCacheHook);
    r.Cast(singular, link, singular, Unary<&OfLink>, PassThroughCacheHook);
  }
};

using Devices = SpecialFileFamily<device_file, IsDevice>;
using Fifos = SpecialFileFamily<fifo_file, IsFifo>;
using Sockets = SpecialFileFamily<socket_file, IsSocket>;

const struct stat64& DeviceStatus(const device_file& device) {
  if (!device.Status().IsReadable()) throw NoSuchObject();
  return device.Status().target;
}
std::string DeviceType(const device_file& device) {
  return S_ISCHR(DeviceStatus(device).st_mode) ? "char" : "block";
}
// The narrow numbers of the classic device word: seven bits of the major number and eight of
// the minor, whatever wider numbers the system uses.
std::int64_t Major(const device_file& device) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(DeviceStatus(device).st_rdev) >> 8) & 0x7F);
}
std::int64_t Minor(const device_file& device) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(DeviceStatus(device).st_rdev) & 0xFF);
}

struct SpecialFileFamilies {
  StaticRegistrations<3, 30> r;
  SpecialFileFamilies() {
    const char* device = "device file";
    Devices::Register(r, device, "device files");
    Fifos::Register(r, "fifo file", "fifo files");
    Sockets::Register(r, "socket file", "socket files");
    const KeyCallback none = NoCacheHook;
    r.Property("device type", "device types", "", device, "string", OfDirectObject<&DeviceType>, nullptr, none);
    r.Property("major", "majors", "", device, "integer", OfDirectObject<&Major>, nullptr, none);
    r.Property("minor", "minors", "", device, "integer", OfDirectObject<&Minor>, nullptr, none);
  }
};

const SpecialFileFamilies specialFileFamilies;

}  // namespace
