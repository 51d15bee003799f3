// The file-size family: "size" of a file, the 64-bit size in its status when it was looked at.
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

std::int64_t Size(const file& f) {
  if (!f.Status().IsReadable()) throw NoSuchObject();
  return static_cast<std::int64_t>(f.Status().target.st_size);
}

struct FileSizeFamily {
  StaticRegistrations<0, 1> r;
  FileSizeFamily() {
    r.Property("size", "sizes", "", "file", "integer", OfDirectObject<&Size>, nullptr, PassThroughCacheHook);
  }
};

const FileSizeFamily fileSizeFamily;

}  // namespace
