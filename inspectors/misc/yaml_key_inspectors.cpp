// YAML keys in relevance: one entry of a map, its name beside a handle to its value.
#include <new>

#include "inspectors/misc/yaml_value.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

const YamlKey& K(const void* value) { return ValueOf<YamlKey>(value); }

int Name(void* result, void*, void* directObject, void*, void*) {
  new (result) inspector_string(K(directObject).name);
  return 1;
}
int Value(void* result, void*, void* directObject, void*, void*) {
  new (result) YamlValue(K(directObject).value);
  return 1;
}

void DestroyKey(void* value) { static_cast<YamlKey*>(value)->~YamlKey(); }

struct YamlKeyFile {
  StaticRegistrations<1, 4> r;
  YamlKeyFile() {
    const char* k = "yaml key";
    r.Type(k, sizeof(YamlKey), nullptr, nullptr, DestroyKey);
    r.Binary(BinaryOperator::Equal, k, k, "boolean", Binary<&YamlKey::Equals>);
    r.Cast("string", k, "string", Unary<&YamlKey::AsString>);
    r.Property("name", "names", "", k, "string", Name, nullptr, nullptr);
    r.Property("value", "values", "", k, "yaml value", Value, nullptr, nullptr);
  }
};

const YamlKeyFile yamlKeyFile;

}  // namespace
