// The boolean type (one byte, 1 for true), "true" and "false", booleans read from and written
// as text, its identity cast and "=".
#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

void FoldBoolean(CacheKey& key, const void* value) { key.AddBytes(UText(static_cast<const char*>(value), 1)); }

int Put(void* result, bool value) {
  *static_cast<unsigned char*>(result) = value ? 1 : 0;
  return 1;
}

int True(void* result, void*, void*, void*, void*) { return Put(result, true); }
int False(void* result, void*, void*, void*, void*) { return Put(result, false); }

// Only the whole words "true" and "false", in any ASCII case.
bool FromText(UText text, unsigned char& value) {
  if (UTextEqualsIgnoringCase(text, UText("true"))) {
    value = 1;
  } else if (UTextEqualsIgnoringCase(text, UText("false"))) {
    value = 0;
  } else {
    return false;
  }
  return true;
}

// Unreadable text is no value here, not a failure.
int OfText(void* result, void* index, void*, void*, void*) {
  return FromText(StringValueBytes(index), *static_cast<unsigned char*>(result)) ? 1 : 0;
}
void CastFromText(void* result, void* operand, void*) {
  if (!FromText(StringValueBytes(operand), *static_cast<unsigned char*>(result))) throw NoSuchObject();
}

void AsString(void* result, void* operand, void*) {
  MakeStringValue(result, UText((ValueOf<unsigned char>(operand) & 1) ? "True" : "False"));
}

void Same(void* result, void* operand, void*) { *static_cast<unsigned char*>(result) = ValueOf<unsigned char>(operand); }

void Equal(void* result, void* left, void* right, void*) {
  Put(result, ValueOf<unsigned char>(left) == ValueOf<unsigned char>(right));
}

struct BooleanFile {
  StaticRegistrations<1, 7> r;
  BooleanFile() {
    r.Type("boolean", 1, nullptr, FoldBoolean);
    r.Property("true", "trues", "", "", "boolean", True);
    r.Property("false", "falses", "", "", "boolean", False);
    r.Property("boolean", "booleans", "string", "", "boolean", OfText);
    r.Cast("boolean", "string", "boolean", CastFromText);
    r.Cast("string", "boolean", "string", AsString);
    r.Cast("boolean", "boolean", "boolean", Same);
    r.Binary(6, "boolean", "boolean", "boolean", Equal);
  }
};

const BooleanFile booleanFile;

}  // namespace
