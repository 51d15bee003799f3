// The file-hash family: the MD5, SHA-1 and SHA-2 digests of a file's contents as lower-case
// hexadecimal text. The evaluation context's cryptography facet computes them, so the host
// decides which implementation runs and what FIPS mode allows.
#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/crypto_inspector_context.h"
#include "inspectors/general/filesystem_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

// The file's existence is left to the facet: a missing file fails there with its file error.
template <HashDigestAlgorithm Algorithm>
int FileHash(void* result, void*, void* operand, void*, void*) {
  auto& crypto = CurrentInspectorFacetOr<CryptoInspectorContext, NoInspectorContext>();
  const std::string digest = crypto.HashFile(ValueOf<file>(operand).Location(), Algorithm);
  new (result) inspector_string(inspector_string::FromNormalized(UText(digest)));
  return 1;
}

struct FileHashFamily {
  StaticRegistrations<0, 10> r;
  void Hash(const char* singular, const char* plural, PropertyCallback evaluate) {
    r.Property(singular, plural, "", "file", "string", evaluate, nullptr, PassThroughCacheHook);
  }
  FileHashFamily() {
    using enum HashDigestAlgorithm;
    Hash("md5", "md5s", FileHash<MD5>);
    Hash("sha1", "sha1s", FileHash<SHA1>);
    Hash("sha2_224", "sha2_224s", FileHash<SHA224>);
    Hash("sha2_256", "sha2_256s", FileHash<SHA256>);
    Hash("sha2_384", "sha2_384s", FileHash<SHA384>);
    Hash("sha2_512", "sha2_512s", FileHash<SHA512>);
    Hash("sha224", "sha224s", FileHash<SHA224>);
    Hash("sha256", "sha256s", FileHash<SHA256>);
    Hash("sha384", "sha384s", FileHash<SHA384>);
    Hash("sha512", "sha512s", FileHash<SHA512>);
  }
};

const FileHashFamily fileHashFamily;

}  // namespace
