// The download folder of the action being evaluated, with the paths and files of names inside
// it, optionally read through a given text encoding. A running action downloads into
// "__Download" of its site's folder; any other action's downloads wait in the download area
// of the storage folder, "__Download/<site>/<id>/named".
#include <new>

#include "data/numerals/numerals.h"
#include "inspectors/agent/action_context.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/site_context.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/files/stored_inventory.h"
#include "relevance/types/string_value_access.h"

namespace {

// Names come from content and actions: each is joined as one plain component.
FileLocation Child(const FileLocation& parent, UText name) { return FileLocation::ChildNamed(parent, name); }

folder ExistingFolder(FileLocation location) {
  folder made{filesystem_object(location)};
  if (!made.IsFolder()) throw NoSuchObject();
  return made;
}

folder DownloadFolder() {
  const ActionSnapshot action = CurrentActionInContext();
  const SiteRecord& site = CurrentSiteInContext();
  auto& storage = CurrentInspectorFacetOr<InspectorStorageContext, NoInspectorContext>();
  const auto siteFolderOf = RequireFacetEntry<InspectorStorageContextError>(storage.siteFolder);
  const UText siteName(SiteStoredName(site));
  const folder siteFolder = ExistingFolder(siteFolderOf(siteName));
  if (action.active) return ExistingFolder(Child(siteFolder.Location(), UText("__Download")));
  // Where the download manager collects the files of an action that is not running.
  const auto storageLocation = RequireFacetEntry<InspectorStorageContextError>(storage.storageLocation);
  FileLocation waiting = Child(storageLocation(), UText(StoredInventory::Entry(StoredRow::DownloadArea).path));
  waiting = Child(waiting, siteName);
  waiting = Child(waiting, FormatDecimal64(action.contentItem.id, 1).Text());
  return ExistingFolder(Child(waiting, UText("named")));
}

FileLocation WithEncoding(FileLocation location, void* encoding) {
  EncodingAttachment::Attach(location, ValueOf<IANANamedTextEncoding>(encoding));
  return location;
}

int Download(void* result, void*, void*, void*, void*) {
  new (result) folder(DownloadFolder());
  return 1;
}

int DownloadWithEncoding(void* result, void*, void* encoding, void*, void*) {
  new (result) folder(ExistingFolder(WithEncoding(DownloadFolder().Location(), encoding)));
  return 1;
}

// The path whether or not anything is there; no value for an empty name.
int DownloadPath(void* result, void* name, void*, void*, void*) {
  const UText text = StringValueBytes(name);
  if (text.IsEmpty()) return 0;
  const FileLocation path = Child(DownloadFolder().Location(), text);
  MakeStringValue(result, path.Key());
  return 1;
}

file ExistingFile(FileLocation location) {
  file made{filesystem_object(location)};
  if (!made.IsRegularFile()) throw NoSuchObject();
  return made;
}

int DownloadFile(void* result, void* name, void*, void*, void*) {
  new (result) file(ExistingFile(Child(DownloadFolder().Location(), StringValueBytes(name))));
  return 1;
}

int DownloadFileWithEncoding(void* result, void* name, void* encoding, void*, void*) {
  const FileLocation path = Child(DownloadFolder().Location(), StringValueBytes(name));
  new (result) file(ExistingFile(WithEncoding(path, encoding)));
  return 1;
}

struct DownloadFolderInspectors {
  StaticRegistrations<0, 5> r;
  DownloadFolderInspectors() {
    const char* d = "download folder";
    const char* ds = "download folders";
    const char* f = "download file";
    const char* fs = "download files";
    r.Property(d, ds, "", "", "folder", Download, nullptr, NoCacheHook);
    r.Property(d, ds, "", "encoding", "folder", DownloadWithEncoding, nullptr, NoCacheHook);
    r.Property("download path", "download paths", "string", "", "string", DownloadPath, nullptr, NoCacheHook);
    r.Property(f, fs, "string", "", "file", DownloadFile, nullptr, NoCacheHook);
    r.Property(f, fs, "string", "encoding", "file", DownloadFileWithEncoding, nullptr, NoCacheHook);
  }
};

const DownloadFolderInspectors downloadFolderInspectors;

}  // namespace
