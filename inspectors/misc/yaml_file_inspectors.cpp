// The YAML document of a file, read whole and parsed at every evaluation.
#include <new>

#include "inspectors/general/filesystem_object.h"
#include "inspectors/misc/yaml_document.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

YamlValue Load(const file& f) {
  YAMLDocument document;
  document.LoadFile(f.Location());
  return document;
}

struct YamlFileFile {
  StaticRegistrations<0, 1> r;
  YamlFileFile() { r.Property("yaml", "yamls", "", "file", "yaml value", OfDirectObject<&Load>, nullptr, nullptr); }
};

const YamlFileFile yamlFileFile;

}  // namespace
