// Reading the mount table: lines of blank-separated fields, the first four used, with the
// table's octal escapes (a blank in a mount point is "\040") decoded.
#include "platform/sys/mount_table.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/sys/small_file.h"
#include "platform/system_paths.h"

namespace {

std::string Unescaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

DriveKind DriveKindOfType(const std::string& type) {
  if (type == "autofs") return DriveAutofs;
  if (type.compare(0, 3, "nfs") == 0 && type.size() >= 3) return DriveRemote;
  for (const char* cd : {"hsfs", "cdfs", "cdrfs", "subfs"})
    if (type == cd) return DriveCdrom;
  for (const char* removable : {"pcsf", "fd", "msdos", "usbfs", "usbdevfs"})
    if (type == removable) return DriveRemovable;
  return DriveFixed;
}

std::string MountTableEntry::DefaultTablePath() { return SystemPaths::Map("/proc/self/mounts"); }

void MountTable::Load(const std::string& tablePath) {
  entries.clear();
  std::string table;
  if (!ReadSmallFile(tablePath, table)) return;
  std::string fields[4];
  std::size_t field = 0;
  {
    for (const char c : table) {
      if (c == '\r' || c == '\n') {
        if (!fields[0].empty() && !fields[1].empty()) {
          MountTableEntry e;
          e.special = Unescaped(fields[0]);
          e.mountPoint = Unescaped(fields[1]);
          e.type = Unescaped(fields[2]);
          e.options = Unescaped(fields[3]);
          e.kind = DriveKindOfType(e.type);
          e.found = true;
          entries.push_back(std::move(e));
        }
        for (std::string& f : fields) f.clear();
        field = 0;
      } else if (c == ' ' || c == '\t') {
        ++field;
      } else if (field < 4) {
        fields[field] += c;
      }
    }
  }
}

MountTableEntry MountTableEntry::ForPath(const std::string& path, const std::string& tablePath) {
  struct stat64 status;
  if (stat64(path.c_str(), &status) != 0) return {};
  MountTable table;
  table.Load(tablePath);
  // A bind mount shares its device with the filesystem it shows, so several entries can match:
  // the deepest mount point that holds the path wins, and among equals the last entry.
  const MountTableEntry* match = nullptr;
  std::size_t matchDepth = 0;
  const auto holdsPath = [&path](const MountTableEntry& e) {
    return path == e.mountPoint ||
           StartsWith(path, (e.mountPoint == "/" ? "/" : (e.mountPoint + "/").c_str()));
  };
  for (const MountTableEntry& e : table.entries) {
    std::uint64_t device = 0;
    bool examined = false;
    switch (e.kind) {
      case DriveFixed:
      case DriveUnknown:
        examined = true;
        break;
      case DriveRemote:
        examined = holdsPath(e);
        if (!examined) continue;
        break;
      default:
        break;
    }
    if (examined) {
      struct stat64 mounted;
      if (stat64(e.mountPoint.c_str(), &mounted) != 0) continue;
      device = mounted.st_dev;
    }
    if (device != status.st_dev) continue;
    const std::size_t depth = holdsPath(e) ? e.mountPoint.size() + 1 : 0;
    if (depth >= matchDepth) {
      match = &e;
      matchDepth = depth;
    }
  }
  return match ? *match : MountTableEntry();
}

namespace BlkId {

std::string GetUUID(const MountTableEntry& entry) {
  void* library = dlopen("libblkid.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (!library) throw FailedLoadLibblkid();
  dlerror();
  using GetTagValue = char* (*)(void*, const char*, const char*);
  auto get = reinterpret_cast<GetTagValue>(dlsym(library, "blkid_get_tag_value"));
  if (dlerror() || !get) {
    dlclose(library);
    throw BlkIdDlsymFailure();
  }
  char* value = get(nullptr, "UUID", entry.special.c_str());
  std::string uuid = value ? value : "";
  std::free(value);
  dlclose(library);
  return uuid;
}

}  // namespace BlkId
