#include "xml/content/file_list_records.h"

#include <cstdio>
#include <ctime>

#include "data/url/url_info.h"
#include "data/url/url_text.h"

namespace {

std::string Whole(const std::string& value) {
  return value.size() >= FileListHeader::kUrlRoom ? std::string() : value;
}

}  // namespace

std::string FileListHeader::FullSiteUrlText() const { return Whole(fullSiteUrl); }

std::string FileListHeader::DiffBaseUrlText() const { return Whole(diffBaseUrl); }

AutoUString<UTF8> FileListHeader::FullSiteUrl() const { return MakeURLText(UText(FullSiteUrlText())); }

AutoUString<UTF8> FileListHeader::DiffUrlFrom(std::uint32_t from) const {
  const std::string base = DiffBaseUrlText();
  if (base.empty() || from == 0 || from >= version) return {};
  const std::uint32_t distance = version - from;
  if (diffList.size() < distance || diffList[distance - 1] != '1') return {};
  return MakeURLText(UText(base + std::to_string(from)));
}

void FileListEntry::SetName(std::string_view listed) {
  directory.clear();
  const std::size_t cut = listed.find_last_of("/\\");
  if (cut == std::string_view::npos) {
    name.assign(listed);
  } else {
    name.assign(listed.substr(cut + 1));
    if (type == "NONCLIENTFILEPATH") directory.assign(listed.substr(0, cut + 1));
  }
  secondName.clear();
}

std::string FileListEntry::LocalPath() const {
  const std::string& file = secondName.empty() ? name : secondName;
  return type == "NONCLIENTFILEPATH" ? directory + file : file;
}

bool SameStoredName(std::string_view a, std::string_view b) {
  return FileLocation::FromBytes(UText(a)).Compare(FileLocation::FromBytes(UText(b))) == 0;
}

bool FileListEntry::Equals(const FileListEntry& other) const {
  if (modified != other.modified || size != other.size || hashes.size() != other.hashes.size()) return false;
  for (std::size_t i = 0; i < hashes.size(); ++i)
    if (!(hashes[i] == other.hashes[i])) return false;
  return SameStoredName(name, other.name) && SameStoredName(secondName, other.secondName) &&
         directory == other.directory;
}

void FileListEntry::ClearDecryptedMetadata() {
  encryptedData.clear();
  agentSize = 0;
  agentHashes.clear();
  transform.clear();
}

FileListEntry FileListEntry::FromLocalFile(const FileLocation& location, std::string_view name,
                                           std::int64_t modifiedMicroseconds, std::uint64_t size,
                                           const ManyVersion& creation, const ManyVersion& modification) {
  FileListEntry entry;
  entry.type = "FILE";
  entry.url = URLInfo::FromFileLocation(location).AsUText().View();
  entry.modified = FileListTimeText(modifiedMicroseconds);
  entry.size = size;
  entry.creationVersions = creation;
  entry.modificationVersions = modification;
  entry.SetName(name);
  return entry;
}

std::string FileListTimeText(std::int64_t microseconds) {
  std::int64_t seconds = microseconds / 1000000;
  if (microseconds % 1000000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  // Written by hand: the names must not follow the process locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}
