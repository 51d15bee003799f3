// "json of file": a whole file read and parsed as one JSON document, so that the JSON
// inspectors query files on disk as they query JSON text. Only a regular file is read: a FIFO
// or a device in the file's place would hang the evaluation or never end.
#include <new>

#include "data/json/json_parse.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "relevance/types/static_registrations.h"

namespace {

// A file that cannot be opened or read raises its file error, text that is no JSON raises
// InvalidJSON; the JSON null is no value. The read is one step of the evaluation.
int JSONOfFile(void* result, void*, void* directObject, void*, void*) {
  const auto& object = ValueOf<filesystem_object>(directObject);
  UnixPlatform::FileReadingPath path;
  object.OpenContents(path);
  FileReader reader(path, 0);
  JSONValue::Ptr tree = ParseJSONFromReader(reader);
  if (!tree || tree->IsNull()) return 0;
  new (result) JSONValue::Ptr(std::move(tree));
  return 1;
}

struct JSONFileInspector {
  StaticRegistrations<0, 1> r;
  // The file's contents change under the evaluation: never cached.
  JSONFileInspector() { r.Property("json", "jsons", "", "file", "json value", JSONOfFile, nullptr, nullptr); }
};

const JSONFileInspector jsonFileInspector;

}  // namespace
