// The string hashes: "md5", "sha1" and the SHA-2 digests of a string's UTF-8 bytes, in
// lower-case hexadecimal, computed by the evaluation context's cryptography facet. Each SHA-2
// digest has two spellings that share one evaluator.
#include "inspectors/general/crypto_inspector_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

template <HashDigestAlgorithm Algorithm>
std::string Hash(UText bytes) {
  return CurrentInspectorFacet<CryptoInspectorContext>().HashText(bytes, Algorithm);
}

struct StringHashFile {
  StaticRegistrations<0, 10> r;
  StringHashFile() {
    using A = HashDigestAlgorithm;
    const char* s = "string";
    r.Property("md5", "md5s", "", s, s, OfDirectObject<&Hash<A::MD5>>);
    r.Property("sha1", "sha1s", "", s, s, OfDirectObject<&Hash<A::SHA1>>);
    r.Property("sha2_224", "sha2_224s", "", s, s, OfDirectObject<&Hash<A::SHA224>>);
    r.Property("sha2_256", "sha2_256s", "", s, s, OfDirectObject<&Hash<A::SHA256>>);
    r.Property("sha2_384", "sha2_384s", "", s, s, OfDirectObject<&Hash<A::SHA384>>);
    r.Property("sha2_512", "sha2_512s", "", s, s, OfDirectObject<&Hash<A::SHA512>>);
    r.Property("sha224", "sha224s", "", s, s, OfDirectObject<&Hash<A::SHA224>>);
    r.Property("sha256", "sha256s", "", s, s, OfDirectObject<&Hash<A::SHA256>>);
    r.Property("sha384", "sha384s", "", s, s, OfDirectObject<&Hash<A::SHA384>>);
    r.Property("sha512", "sha512s", "", s, s, OfDirectObject<&Hash<A::SHA512>>);
  }
};

const StringHashFile stringHashFile;

}  // namespace
