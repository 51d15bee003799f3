// The regular files and the folders inside a folder, all of them, by kind of name or by a
// name pattern, and the download storage folder with its total size. Each list is one walk of
// the folder: its names read and sorted at once, one status per element or skipped entry.
#include <new>
#include <type_traits>

#include "data/system/folder_sizes.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"

namespace {

using UnixPlatform::FileLoop;

const FileLocation& FolderOf(const void* value) { return ValueOf<filesystem_object>(value).Location(); }

enum class Names { All, Text, TextOrBytes };

template <Names N>
void OpenWalk(FileLoop& walk, const FileLocation& location) {
  // Plain walks convert names with protection: a name that does not convert is left out.
  walk.Open(location, UText(), N != Names::All, N == Names::TextOrBytes);
}

void StartFind(FileLoop& walk, const FileLocation& location, const void* pattern) {
  // Names that do not convert make the evaluation fail here (InvalidTextEncoding).
  walk.Start(location, StringValueBytes(pattern), FileLoop::Undecodable::Raise);
}

// The next entry of the wanted kind as an element; the list ends at the walk's end.
template <typename Kind>
int NextElement(void* result, void*, void*, void* state, void*) {
  constexpr mode_t wanted = std::is_same_v<Kind, folder> ? S_IFDIR : S_IFREG;
  auto& walk = *static_cast<FileLoop*>(state);
  while (walk.HasCurrent()) {
    const FileEntry& entry = walk.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (entry.status.kind == FileStatus::DanglingLink || (entry.status.target.st_mode & S_IFMT) != wanted) {
      walk.Advance();
      continue;
    }
    const Kind element{filesystem_object(entry)};
    walk.Advance();
    new (result) Kind(element);
    return 1;
  }
  throw NoSuchObject();
}

template <typename Kind, Names N>
int FirstOfWalk(void* result, void* index, void* directObject, void* state, void* userData) {
  OpenWalk<N>(*static_cast<FileLoop*>(state), FolderOf(directObject));
  return NextElement<Kind>(result, index, directObject, state, userData);
}

template <typename Kind>
int FirstFound(void* result, void* pattern, void* directObject, void* state, void* userData) {
  StartFind(*static_cast<FileLoop*>(state), FolderOf(directObject), pattern);
  return NextElement<Kind>(result, pattern, directObject, state, userData);
}

int DownloadStorageFolder(void* result, void*, void*, void*, void*) {
  auto& storage = CurrentInspectorFacet<InspectorStorageContext>();
  if (!storage.globalFolder) throw InspectorStorageContextError();
  const filesystem_object made(FileLocation(storage.globalFolder(), UText("__Download")));
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) download_storage_folder(made);
  return 1;
}

int TotalSize(void* result, void*, void* directObject, void*, void*) {
  std::uint64_t total = 0;
  try {
    const FileLocation& location = FolderOf(directObject);
    // The walk counts every folder once, so links that lead back up the tree end.
    if (!location.IsEmpty()) total = FolderSizeRecursive(location);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
  if (total > static_cast<std::uint64_t>(INT64_MAX)) throw NoSuchObject();
  new (result) std::int64_t(static_cast<std::int64_t>(total));
  return 1;
}

struct FolderContentsFile {
  StaticRegistrations<0, 10> r;
  FolderContentsFile() {
    const char* f = "file";
    const char* d = "folder";
    const auto size = static_cast<std::uint32_t>(sizeof(FileLoop));
    const StateCallback construct = ConstructState<FileLoop>;
    const StateCallback destroy = DestroyState<FileLoop>;
    const KeyCallback uncached = nullptr;
    r.PluralProperty(f, "files", "", d, f, size, FirstOfWalk<file, Names::All>, NextElement<file>, construct,
                     destroy, uncached);
    r.PluralProperty("string named file", "string named files", "", d, f, size, FirstOfWalk<file, Names::Text>,
                     NextElement<file>, construct, destroy, uncached);
    r.PluralProperty("binary named file", "binary named files", "", d, f, size,
                     FirstOfWalk<file, Names::TextOrBytes>, NextElement<file>, construct, destroy, uncached);
    r.PluralProperty("find file", "find files", "string", d, f, size, FirstFound<file>, NextElement<file>,
                     construct, destroy, uncached);
    r.PluralProperty(d, "folders", "", d, d, size, FirstOfWalk<folder, Names::All>, NextElement<folder>, construct,
                     destroy, uncached);
    r.PluralProperty("string named folder", "string named folders", "", d, d, size,
                     FirstOfWalk<folder, Names::Text>, NextElement<folder>, construct, destroy, uncached);
    r.PluralProperty("binary named folder", "binary named folders", "", d, d, size,
                     FirstOfWalk<folder, Names::TextOrBytes>, NextElement<folder>, construct, destroy, uncached);
    r.PluralProperty("find folder", "find folders", "string", d, d, size, FirstFound<folder>, NextElement<folder>,
                     construct, destroy, uncached);
    r.Property("download storage folder", "download storage folders", "", "", "download storage folder",
               DownloadStorageFolder, nullptr, uncached);
    r.Property("total size", "total sizes", "", "download storage folder", "integer", TotalSize, nullptr, uncached);
  }
};

const FolderContentsFile folderContentsFile;

}  // namespace
