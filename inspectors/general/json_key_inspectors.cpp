// JSON keys in relevance: one member of an object as its name and a share of its value.
#include <new>

#include "inspectors/general/json_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/format/format_message.h"

bool JSONKey::Equals(const JSONKey& a, const JSONKey& b) {
  return StringEqualsText(a.name, b.name.View()) && JSONValue::Equals(a.value, b.value);
}

std::string JSONKeyAsString(const JSONKey& key) {
  const std::string value = JSONValueAsString(key.value);
  return FormatText(UText("{n} : {v}"), key.name.View(), UText(value)).AsUText().ToStdString();
}

namespace {

using namespace EvaluatorAdapters;

const JSONKey& K(const void* value) { return ValueOf<JSONKey>(value); }

int Name(void* result, void*, void* directObject, void*, void*) {
  new (result) inspector_string(K(directObject).name);
  return 1;
}
int Value(void* result, void*, void* directObject, void*, void*) {
  new (result) JSONValue::Ptr(K(directObject).value);
  return 1;
}
void Equal(void* result, void* left, void* right, void*) {
  *static_cast<unsigned char*>(result) = JSONKey::Equals(K(left), K(right)) ? 1 : 0;
}
void AsString(void* result, void* operand, void*) { MakeStringValue(result, UText(JSONKeyAsString(K(operand)))); }

void DestroyKey(void* value) { static_cast<JSONKey*>(value)->~JSONKey(); }

struct JSONKeyFile {
  StaticRegistrations<1, 4> r;
  JSONKeyFile() {
    const char* k = "json key";
    r.Type(k, sizeof(JSONKey), nullptr, nullptr, DestroyKey);
    r.Binary(BinaryOperator::Equal, k, k, "boolean", Equal);
    r.Cast("string", k, "string", AsString);
    r.Property("name", "names", "", k, "string", Name, nullptr, nullptr);
    r.Property("value", "values", "", k, "json value", Value, nullptr, nullptr);
  }
};

const JSONKeyFile jsonKeyFile;

}  // namespace
