// The regular files and the folders inside a folder, all of them, by kind of name (read in the
// content encoding) or by a name pattern, and the download storage folder with its total size.
// Each list is one walk of the folder: its names read and sorted at once, one status per
// element or skipped entry.
#include <memory>
#include <new>
#include <type_traits>

#include "data/system/folder_sizes.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/files/file_error.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_loop.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/encoding_names.h"
#include "text/strings/utf8_validity.h"

namespace {

using UnixPlatform::FileLoop;

const FileLocation& FolderOf(const void* value) { return ValueOf<filesystem_object>(value).Location(); }

enum class Names { All, Text, TextOrBytes };

// One walk of a folder. The walks that sort names by kind read each name in the content
// encoding, with one converter for the walk.
struct FolderWalk {
  FileLoop loop;
  FileLocation folder;
  std::unique_ptr<TextEncoding> content;
  bool contentIsUTF8 = false;
  bool bytesWanted = false;
};

template <Names N>
void OpenWalk(FolderWalk& walk, const FileLocation& location) {
  // A folder known only by its bytes has its names sorted by kind whatever was asked.
  const bool sorted = N != Names::All || location.IsBinary();
  walk.folder = location;
  walk.bytesWanted = N == Names::TextOrBytes || location.IsBinary();
  walk.content.reset();
  if (sorted) {
    walk.content = std::make_unique<TextEncoding>(QvfTextEncoding().CName(), InvalidCharacterAction::Stop);
    walk.contentIsUTF8 = CompareTextEncodingNames(QvfTextEncoding(), UTF8TextEncoding());
  }
  // Plain walks convert names with protection: a name that does not convert is left out. The
  // sorted ones take every name, in bytes where the locale cannot read it, and sort it below.
  ComputerFiles::OpenListing(location, walk.loop, UText(), sorted, sorted);
}

void StartFind(FolderWalk& walk, const FileLocation& location, const void* pattern) {
  walk.content.reset();
  // Names that do not convert make the evaluation fail here (InvalidTextEncoding).
  ComputerFiles::StartListing(location, walk.loop, StringValueBytes(pattern), FileLoop::Undecodable::Raise);
}

// The entry of a sorted walk under the name its bytes have in the content encoding: text when
// the decoding reports no error and, unless that encoding is UTF-8, the bytes are UTF-8 too;
// any other name in bytes when they are wanted. False: the entry is left out.
bool NamedByContent(const FolderWalk& walk, const FileEntry& entry, FileEntry& named) {
  const std::string native = entry.location.NativePath();
  const std::string raw = native.substr(native.rfind('/') + 1);
  named.status = entry.status;
  UTF8String decoded;
  if (walk.content->ToUTF8(UText(raw), decoded).IsSuccess() && (walk.contentIsUTF8 || IsValidUTF8(UText(raw)))) {
    try {
      FileLocation text(walk.folder, decoded.AsUText());
      // The text stands for the entry only where the system is given the entry's bytes for it.
      if (text.NativePath().ends_with("/" + raw)) {
        named.location = std::move(text);
        return true;
      }
    } catch (const std::exception&) {
      // A text the locale cannot write back is no name of this entry.
    }
  }
  if (!walk.bytesWanted) return false;
  named.location = FileLocation::JoinBytes(walk.folder, UText(raw));
  return true;
}

// The next entry of the wanted kind as an element; the list ends at the walk's end.
template <typename Kind>
int NextElement(void* result, void*, void*, void* state, void*) {
  constexpr mode_t wanted = std::is_same_v<Kind, folder> ? S_IFDIR : S_IFREG;
  auto& walk = *static_cast<FolderWalk*>(state);
  while (walk.loop.HasCurrent()) {
    const FileEntry& entry = walk.loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (entry.status.kind == FileStatus::DanglingLink || (entry.status.target.st_mode & S_IFMT) != wanted) {
      walk.loop.Advance();
      continue;
    }
    FileEntry named;
    if (walk.content && !NamedByContent(walk, entry, named)) {
      walk.loop.Advance();
      continue;
    }
    const Kind element{filesystem_object(walk.content ? named : entry)};
    walk.loop.Advance();
    new (result) Kind(element);
    return 1;
  }
  throw NoSuchObject();
}

template <typename Kind, Names N>
int FirstOfWalk(void* result, void* index, void* directObject, void* state, void* userData) {
  OpenWalk<N>(*static_cast<FolderWalk*>(state), FolderOf(directObject));
  return NextElement<Kind>(result, index, directObject, state, userData);
}

template <typename Kind>
int FirstFound(void* result, void* pattern, void* directObject, void* state, void* userData) {
  StartFind(*static_cast<FolderWalk*>(state), FolderOf(directObject), pattern);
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
    const auto size = static_cast<std::uint32_t>(sizeof(FolderWalk));
    const StateCallback construct = ConstructState<FolderWalk>;
    const StateCallback destroy = DestroyState<FolderWalk>;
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
