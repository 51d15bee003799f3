// The filesystem-object types and the properties that make objects from a path text, a byte
// path or a name inside a folder, and that give their names, paths and parent folder. The
// walks over folder contents are in folder_contents.cpp.
#include <new>

#include "inspectors/general/filesystem_object.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

// Views the operand as the common base, since the properties below need only what
// filesystem_object offers.
const filesystem_object& Object(const void* value) { return ValueOf<filesystem_object>(value); }
// Both operand readers apply RequireNoNul, so the text and byte forms follow the same rule before
// a location is formed.
UText Text(const void* value) { return RequireNoNul(StringValueBytes(value)); }
UText Bytes(const void* value) { return RequireNoNul(ValueOf<binary_string>(value).View()); }

// Picks at compile time which test Make applies and which class it constructs. File and
// Application share the regular-file test and differ only in the class.
enum class Kind { File, Folder, Application };

// Builds the object of the kind, or raises NoSuchObject when the item is of another kind.
template <Kind K>
int Make(void* result, FileLocation location) {
  // This constructor demands an existing item, so a missing one or a broken link raises
  // NoSuchObject before the kind is tested. Links are followed: one that leads to a folder passes
  // for Folder and fails for File.
  const filesystem_object made(location);
  if constexpr (K == Kind::Folder) {
    if (!made.IsFolder()) throw NoSuchObject();
    // The object is built and tested as a local first and copied into result only after it has
    // passed, so a refusal constructs nothing there.
    new (result) folder(made);
  } else {
    if (!made.IsRegularFile()) throw NoSuchObject();
    if constexpr (K == Kind::File) {
      new (result) file(made);
    } else {
      new (result) application(made);
    }
  }
  return 1;
}

// Used for files and applications; the folder form of the same property is registered with
// MakeFolderObject, which applies the same checks.
template <Kind K>
int AtPath(void* result, void* path, void*, void*, void*) {
  return Make<K>(result, filesystem_object::CheckedPath(Text(path)));
}
template <Kind K>
int AtBytes(void* result, void* bytes, void*, void*, void*) {
  return Make<K>(result, filesystem_object::CheckedBytes(Bytes(bytes)));
}
// Registered for applications only; files and folders named by text in a folder go through the
// shared MakeFileObject and MakeFolderObjectInFolder.
template <Kind K>
int NamedInFolder(void* result, void* name, void* directObject, void*, void*) {
  return Make<K>(result, filesystem_object::InFolder(Object(directObject).Location(), Text(name)));
}
// The bytes are joined to the folder's location by InFolderBytes, which refuses an empty name.
template <Kind K>
int BytesInFolder(void* result, void* name, void* directObject, void*, void*) {
  return Make<K>(result, filesystem_object::InFolderBytes(Object(directObject).Location(), Bytes(name)));
}
// The encoding forms test no emptiness: an empty path finds nothing.
template <Kind K>
int AtPathWithEncoding(void* result, void* path, void* encoding, void*, void*) {
  FileLocation location = filesystem_object::Path(Text(path));
  // The encoding must be attached before Make runs, because the object takes its own copy of the
  // location; a tag added to this local afterwards would not reach it.
  EncodingAttachment::Attach(location, ValueOf<IANANamedTextEncoding>(encoding));
  return Make<K>(result, std::move(location));
}
// The byte counterpart of AtPathWithEncoding: Bytes() forms the location without the emptiness
// test of CheckedBytes, and the tag again goes on before the object is built.
template <Kind K>
int AtBytesWithEncoding(void* result, void* bytes, void* encoding, void*, void*) {
  FileLocation location = filesystem_object::Bytes(Bytes(bytes));
  EncodingAttachment::Attach(location, ValueOf<IANANamedTextEncoding>(encoding));
  return Make<K>(result, std::move(location));
}

// No folder test is needed here, since ParentFolderOf has already refused a parent of another
// type. The root has no parent and raises NoSuchObject.
int ParentFolder(void* result, void*, void* directObject, void*, void*) {
  new (result) folder(filesystem_object::ParentFolder(Object(directObject)));
  return 1;
}

std::string Name(const filesystem_object& o) { return LocationNameString(o.Resolved()); }
std::string Pathname(const filesystem_object& o) { return o.PathnameString(); }
// Builds the parent as a full object, so each evaluation reads the file system again and fails if
// the parent is gone. For "/var/log/a.txt" the result is "/var/log".
std::string LocationText(const filesystem_object& o) { return filesystem_object::ParentFolder(o).PathnameString(); }
binary_string BinaryName(const filesystem_object& o) { return LocationNameBinaryString(o.Resolved()); }
// Returns the key's bytes without the UTF-8 test that Pathname applies to byte-form locations, so
// it also answers for paths that Pathname must refuse.
binary_string BinaryPathname(const filesystem_object& o) { return binary_string(o.Location().Key()); }
binary_string BinaryLocation(const filesystem_object& o) {
  return binary_string(filesystem_object::ParentFolder(o).Location().Key());
}

struct FilesystemObjectFile {
  StaticRegistrations<5, 30> r;
  FilesystemObjectFile() {
    const char* object = "filesystem object";
    const char* f = "file";
    const char* d = "folder";
    const char* app = "application";
    const char* text = "string";
    const char* bytes = "binary_string";
    const char* encoding = "encoding";
    // Results about files depend on the file system: none of these is cached by its operands;
    // "file" values fold their path, sizes and times into the keys of what is made from them.
    const KeyCallback uncached = nullptr;
    // The objects own strings and locations, so a destroy callback is required. One callback
    // serves all five types because the destructor is virtual.
    r.Type(object, sizeof(filesystem_object), nullptr, nullptr, DestroyFilesystemObject);
    // The cast and the "pathname" property share one function, so they give the same text.
    r.Cast("string", object, text, Unary<&Pathname>);
    r.Type(f, sizeof(file), object, filesystem_object::AddToCacheKey, DestroyFilesystemObject);
    // Names "folder" as its parent one line before that type is registered; parents are given by
    // name here.
    r.Type("download storage folder", sizeof(download_storage_folder), d, nullptr, DestroyFilesystemObject);
    r.Type(d, sizeof(folder), object, nullptr, DestroyFilesystemObject);
    // An application has "file" as its parent and folds into keys just as a file does.
    r.Type(app, sizeof(application), f, filesystem_object::AddToCacheKey, DestroyFilesystemObject);

    r.Property("name", "names", "", object, text, OfDirectObject<&Name>, nullptr, uncached);
    r.Property("pathname", "pathnames", "", object, text, OfDirectObject<&Pathname>, nullptr, uncached);
    r.Property("location", "locations", "", object, text, OfDirectObject<&LocationText>, nullptr, uncached);
    r.Property("binary name", "binary names", "", object, bytes, OfDirectObject<&BinaryName>, nullptr, uncached);
    r.Property("parent folder", "parent folders", "", object, d, ParentFolder, nullptr, uncached);
    // The same property name is registered once for each combination of operand and direct object.
    // The third argument is the operand's type and the fourth the direct object's, empty for the
    // world.
    r.Property(f, "files", text, "", f, AtPath<Kind::File>, nullptr, uncached);
    // Here the encoding takes the place of the direct object, so the evaluator receives it in the
    // parameter where the folder forms find their folder.
    r.Property(f, "files", text, encoding, f, AtPathWithEncoding<Kind::File>, nullptr, uncached);
    r.Property(f, "files", text, d, f, MakeFileObject, nullptr, uncached);
    r.Property(f, "files", bytes, d, f, BytesInFolder<Kind::File>, nullptr, uncached);
    r.Property(d, "folders", text, "", d, MakeFolderObject, nullptr, uncached);
    r.Property(d, "folders", bytes, "", d, AtBytes<Kind::Folder>, nullptr, uncached);
    r.Property(d, "folders", text, encoding, d, AtPathWithEncoding<Kind::Folder>, nullptr, uncached);
    r.Property(d, "folders", text, d, d, MakeFolderObjectInFolder, nullptr, uncached);
    r.Property(d, "folders", bytes, d, d, BytesInFolder<Kind::Folder>, nullptr, uncached);
    r.Property(f, "files", bytes, "", f, AtBytes<Kind::File>, nullptr, uncached);
    r.Property("binary pathname", "binary pathnames", "", object, bytes, OfDirectObject<&BinaryPathname>, nullptr,
               uncached);
    r.Property("binary location", "binary locations", "", object, bytes, OfDirectObject<&BinaryLocation>, nullptr,
               uncached);
    r.Property(d, "folders", bytes, encoding, d, AtBytesWithEncoding<Kind::Folder>, nullptr, uncached);
    r.Property(f, "files", bytes, encoding, f, AtBytesWithEncoding<Kind::File>, nullptr, uncached);
    r.Property(app, "applications", text, d, app, NamedInFolder<Kind::Application>, nullptr, uncached);
    r.Property(app, "applications", bytes, d, app, BytesInFolder<Kind::Application>, nullptr, uncached);
    r.Property(app, "applications", text, "", app, AtPath<Kind::Application>, nullptr, uncached);
    r.Property(app, "applications", bytes, "", app, AtBytes<Kind::Application>, nullptr, uncached);
  }
};

// The registrations run in this object's constructor, during static initialisation.
const FilesystemObjectFile filesystemObjectFile;

}  // namespace
