#include "xml/mime/digest_names.h"

#include <openssl/obj_mac.h>

#include "text/format/format_message.h"

OpenSSLNoAlgorithm::OpenSSLNoAlgorithm() : ExceptionPL(UText("No algorithm specified in OpenSSLHashValue.")) {}

OpenSSLBadHashValueAlgorithm::OpenSSLBadHashValueAlgorithm(std::int64_t nid)
    : ExceptionPL(FormatText("Bad OpenSSLHashValue algorithm NID ({n})", Int64ToAutoUString(nid)).AsUText()) {}

InvalidHashAlgorithmNID::InvalidHashAlgorithmNID(std::int64_t nid)
    : ExceptionPL(FormatText("Invalid hash algorithm NID ({nid})", Int64ToAutoUString(nid)).AsUText()) {}

InvalidHashAlgorithmName::InvalidHashAlgorithmName(UText name)
    : ExceptionPL(FormatText("Invalid hash algorithm name ({name})", name).AsUText()) {}

int ParseDigestAlgorithm(UText name) {
  if (StartsWithIgnoringCase(name, "pgp-") || StartsWithIgnoringCase(name, "rsa-")) {
    name.begin += 4;
    if (name.IsEmpty()) return 0;
  }
  if (UTextEqualsIgnoringCase(name, "md5")) return NID_md5;
  if (name.Length() < 3 || !StartsWithIgnoringCase(name, "sha")) return 0;
  std::string_view rest = name.View().substr(3);
  if (rest.starts_with('-')) rest.remove_prefix(1);
  if (rest == "1") return NID_sha1;
  if (rest == "224") return NID_sha224;
  if (rest == "256") return NID_sha256;
  if (rest == "384") return NID_sha384;
  if (rest == "512") return NID_sha512;
  return 0;
}

namespace {

const char* ShortNameOrNull(int nid) {
  switch (nid) {
    case NID_md5: return "md5";
    case NID_sha1: return "sha1";
    case NID_sha224: return "sha224";
    case NID_sha256: return "sha256";
    case NID_sha384: return "sha384";
    case NID_sha512: return "sha512";
    default: return nullptr;
  }
}

}  // namespace

const char* DigestAlgorithmShortName(int nid) {
  if (const char* name = ShortNameOrNull(nid)) return name;
  throw InvalidHashAlgorithmNID(nid);
}

bool IsKnownDigestCode(int nid) { return ShortNameOrNull(nid) != nullptr; }

int ValidatedDigestCode(int nid) {
  if (!IsKnownDigestCode(nid)) throw OpenSSLBadHashValueAlgorithm(nid);
  return nid;
}

int DigestNIDForSignatureNID(int nid) {
  if (nid <= NID_sha1WithRSAEncryption) return NID_sha1;
  if (nid == NID_sha256WithRSAEncryption) return NID_sha256;
  if (nid == NID_sha384WithRSAEncryption) return NID_sha384;
  return nid;
}

namespace DigestAlgorithm {

int FromName(UText name) { return ValidatedDigestCode(ParseDigestAlgorithm(name)); }

}  // namespace DigestAlgorithm
