// The relevance type "encoding", whose values are encoding names held by value, and its
// creation property: encoding "UTF-8" names that encoding exactly as written.
#include <new>

#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "text/charset/encoding_detection.h"

namespace {

// ConstDataCapacityExceeded for a name over 48 bytes: no value then.
int EncodingOfString(void* result, void*, void* directObject, void*, void*) {
  new (result) IANANamedTextEncoding(EncodingFromString(StringValueBytes(directObject)));
  return 1;
}

struct EncodingFile {
  StaticRegistrations<1, 1> r;
  EncodingFile() {
    r.Type("encoding", sizeof(IANANamedTextEncoding), nullptr, nullptr);
    r.Property("encoding", "encodings", "", "string", "encoding", EncodingOfString);
  }
};

const EncodingFile encodingFile;

}  // namespace
