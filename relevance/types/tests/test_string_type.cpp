// A stand-in for the type "string" in this test binary, while the string type itself is not
// built: values are std::string, string constants work, and the time types reach them through
// the string value access. Remove it once the string type registers itself.
#include <new>
#include <string>

#include "relevance/engine/literal_nodes.h"
#include "relevance/engine/registration.h"
#include "relevance/types/string_value_access.h"

namespace {

void Destroy(void* value) { static_cast<std::string*>(value)->~basic_string(); }
void Fold(CacheKey& key, const void* value) { key.AddBytes(UText(*static_cast<const std::string*>(value))); }
void Make(void* result, UText bytes) { new (result) std::string(bytes.begin, bytes.Length()); }
UText Bytes(const void* value) { return UText(*static_cast<const std::string*>(value)); }

struct TestStringType {
  TypeBlock block;
  TestStringType() {
    RegisterType(&block, sizeof block, "string", sizeof(std::string), Destroy, nullptr, Fold);
    SetStringConstantMaker(Make);
    SetStringValueAccess({Bytes, Make});
  }
  ~TestStringType() { UnregisterType(&block); }
};

const TestStringType testStringType;

}  // namespace
