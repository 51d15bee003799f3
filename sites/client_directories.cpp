// The site folder layout. Site names come from URLs and stored rows, so a name is checked
// before it becomes a folder: a name such as ".." or "a/b" would place the site elsewhere.
#include "sites/client_directories.h"


#include "data/system/agent_names.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"

// The locations below add their components here, so the check for an empty parent covers each of
// them. The name is taken as given: site names pass RequireSafeSiteName before they arrive.
FileLocation ChildLocation(const FileLocation& parent, UText name) {
  if (parent.IsEmpty()) throw EmptyFileLocationError();
  return FileLocation(parent, name);
}

namespace ClientDirectories {

bool IsSafeSiteName(UText siteName) {
  const std::string_view name = siteName.View();
  if (name.empty() || name == "." || name == "..") return false;
  // The view carries its length, so a NUL inside the name is found; a C string would end there and
  // name another folder.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  // Names such as "__Local" are refused, while "_x" passes. A name of one character just gives a
  // shorter piece to compare.
  return name.substr(0, 2) != "__";
}

void RequireSafeSiteName(UText siteName) {
  if (!IsSafeSiteName(siteName)) throw UnsafeSiteName();
}

// The site locations below all start from this one, so the name is checked here for all of them,
// before any path is built from it.
FileLocation PathInStorageRoot(UText siteName) {
  RequireSafeSiteName(siteName);
  return ChildLocation(StorageLocations::StorageFolder(), siteName);
}

// A site "Example" gives storage folder / "Example" / "__Local"; the three functions after this
// add one more component to that.
FileLocation SiteLocalFolder(UText siteName) { return PathInLocalDir(PathInStorageRoot(siteName)); }
FileLocation SiteDataFile(UText siteName) { return ChildLocation(SiteLocalFolder(siteName), AgentNames::SiteDataFolder); }
FileLocation SiteTempFile(UText siteName) { return ChildLocation(SiteLocalFolder(siteName), AgentNames::SiteTempFolder); }
FileLocation SiteDeletedLocation(UText siteName) {
  return ChildLocation(SiteLocalFolder(siteName), AgentNames::DeletedFolder);
}

FileLocation PathInLocalDir(const FileLocation& folder) { return ChildLocation(folder, AgentNames::LocalFolder); }
FileLocation TmpFolder(const FileLocation& folder) { return ChildLocation(folder, AgentNames::TmpFolder); }
FileLocation GetFolder(const FileLocation& folder) { return ChildLocation(folder, AgentNames::GetFolder); }
FileLocation PathInDownloadsDir(const FileLocation& folder) { return ChildLocation(folder, AgentNames::DownloadFolder); }
FileLocation FileListLocation(const FileLocation& folder) { return ChildLocation(folder, AgentNames::FileListFile); }
FileLocation FileLNewPath(const FileLocation& folder) { return ChildLocation(folder, AgentNames::NewFileListFile); }
FileLocation LocalMastheadFile(const FileLocation& folder) { return ChildLocation(folder, AgentNames::MastheadFile); }
FileLocation MastheadPathIn(const FileLocation& folder) {
  return ChildLocation(folder, AgentNames::LowerCaseMastheadFile);
}
// Two components are added, the fixed compliance folder and then the child.
FileLocation PathInComplianceDir(const FileLocation& folder, UText childName) {
  return ChildLocation(ChildLocation(folder, AgentNames::ComplianceFolder), childName);
}

}  // namespace ClientDirectories

namespace StorageLocations {

const FileLocation& StorageFolder() { return ClientDataFolder(); }

FileLocation SiteDatabaseFile() { return ChildLocation(StorageFolder(), AgentNames::SiteDatabaseFile); }

}  // namespace StorageLocations
