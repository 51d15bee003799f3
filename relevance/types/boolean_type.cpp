// The boolean type (one byte, 1 for true), "true" and "false", its identity cast and "=".
#include "relevance/engine/cache_key.h"
#include "relevance/types/static_registrations.h"

namespace {

void FoldBoolean(CacheKey& key, const void* value) { key.AddBytes(UText(static_cast<const char*>(value), 1)); }

int Put(void* result, bool value) {
  *static_cast<unsigned char*>(result) = value ? 1 : 0;
  return 1;
}

int True(void* result, void*, void*, void*, void*) { return Put(result, true); }
int False(void* result, void*, void*, void*, void*) { return Put(result, false); }

void Same(void* result, void* operand, void*) { *static_cast<unsigned char*>(result) = ValueOf<unsigned char>(operand); }

void Equal(void* result, void* left, void* right, void*) {
  Put(result, ValueOf<unsigned char>(left) == ValueOf<unsigned char>(right));
}

struct BooleanFile {
  StaticRegistrations<1, 5> r;
  BooleanFile() {
    r.Type("boolean", 1, nullptr, FoldBoolean);
    r.Property("true", "trues", "", "", "boolean", True);
    r.Property("false", "falses", "", "", "boolean", False);
    r.Cast("boolean", "boolean", "boolean", Same);
    r.Binary(6, "boolean", "boolean", "boolean", Equal);
  }
};

const BooleanFile booleanFile;

}  // namespace
