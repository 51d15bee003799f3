// The relevance type "utf8 string": a borrowed view of UTF-8 bytes that owns nothing, folded
// into cache keys by its bytes alone, wherever they are stored.

#include "relevance/engine/cache_key.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/utf8_string_value.h"

namespace {

void Fold(CacheKey& key, const void* value) {
  const auto& v = ValueOf<UTF8StringValue>(value);
  key.AddBytes(UText(v.bytes, v.length));
}

struct UTF8StringFile {
  StaticRegistrations<1, 0> r;
  UTF8StringFile() { r.Type("utf8 string", sizeof(UTF8StringValue), nullptr, Fold); }
};

const UTF8StringFile utf8StringFile;

}  // namespace
