// The relevance type "encoding", whose values are encoding names held by value, and its
// creation property: encoding "UTF-8", a property of the world whose index is the name, names
// that encoding exactly as written.
#include <new>

#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "text/charset/encoding_detection.h"

namespace {

// ConstDataCapacityExceeded for a name over 48 bytes: no value then.
int EncodingOfString(void* result, void* name, void*, void*, void*) {
  new (result) IANANamedTextEncoding(EncodingFromString(StringValueBytes(name)));
  return 1;
}

struct EncodingFile {
  StaticRegistrations<1, 1> r;
  EncodingFile() {
    r.Type("encoding", sizeof(IANANamedTextEncoding), nullptr, nullptr);
    r.Property("encoding", "encodings", "string", "", "encoding", EncodingOfString);
  }
};

const EncodingFile encodingFile;

}  // namespace
