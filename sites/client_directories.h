// The locations of the site folders and of the fixed files beside them: every part of the
// agent that names a site file builds it here, so that all of them name the same file. They
// only compute locations; none touches the disk.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

// A site name that cannot be one folder of the storage folder: empty, ".", "..", holding "/"
// or NUL, or beginning with the reserved "__".
struct UnsafeSiteName : DebuggableException {};

// The parent with `name` as one more component; EmptyFileLocationError for an empty parent.
FileLocation ChildLocation(const FileLocation& parent, UText name);

namespace ClientDirectories {

// UnsafeSiteName unless the name can be a site folder of its own.
void RequireSafeSiteName(UText siteName);
bool IsSafeSiteName(UText siteName);

// The site folder: the storage folder / the site name.
FileLocation PathInStorageRoot(UText siteName);
// Site folder / "__Local", and the files kept in it.
FileLocation SiteLocalFolder(UText siteName);
FileLocation SiteDataFile(UText siteName);
FileLocation SiteTempFile(UText siteName);
FileLocation SiteDeletedLocation(UText siteName);

// Fixed names inside a given folder.
FileLocation PathInLocalDir(const FileLocation& folder);
FileLocation TmpFolder(const FileLocation& folder);
FileLocation GetFolder(const FileLocation& folder);
FileLocation PathInDownloadsDir(const FileLocation& folder);
FileLocation FileListLocation(const FileLocation& folder);
FileLocation FileLNewPath(const FileLocation& folder);
// "Masthead", a site's own masthead, and "masthead", the one the agent installs: two files.
FileLocation LocalMastheadFile(const FileLocation& folder);
FileLocation MastheadPathIn(const FileLocation& folder);
FileLocation PathInComplianceDir(const FileLocation& folder, UText childName);

}  // namespace ClientDirectories

namespace StorageLocations {
// The one site database of all sites: storage folder / "SiteData.db".
FileLocation SiteDatabaseFile();
// The storage folder that holds the site folders and the site database.
const FileLocation& StorageFolder();
}  // namespace StorageLocations
