/*
 * Resolves a digest name to an NID and the NID to a digest, registering that digest with the
 * library the first time it is asked for. Each digest has its own function-local static, so
 * registration happens on demand and is not repeated once it has succeeded. Lookups by name or
 * bare NID first check that the crypto module is up; the direct functions do not.
 */
#include "crypto/digest_registration.h"

#include "crypto/openssl/crypto_module_state.h"
#include "xml/mime/digest_names.h"

const RegisteredDigests& RegisteredDigestTable() {
  // Outside the static, so the check runs on each call and not only the first.
  RequireOpenSSLInitialized();
  static const RegisteredDigests table;
  return table;
}

namespace {

const EVP_MD* AddDigest(const EVP_MD* digest) {
  if (EVP_add_digest(digest) == 0) throw EVP_add_digest_Failed();
  return digest;
}

}  // namespace

// A failed registration throws out of the static's initialisation, so the next call retries.
const EVP_MD* EnsureDigestAdded() {
  static const EVP_MD* const digest = AddDigest(EVP_sha256());
  return digest;
}
const EVP_MD* EnsureDigestAdded2() {
  static const EVP_MD* const digest = AddDigest(EVP_sha224());
  return digest;
}
const EVP_MD* EnsureDigestAdded3() {
  static const EVP_MD* const digest = AddDigest(EVP_sha384());
  return digest;
}
const EVP_MD* EnsureDigestAdded4() {
  static const EVP_MD* const digest = AddDigest(EVP_sha512());
  return digest;
}
const EVP_MD* EnsureDigestAdded5() {
  static const EVP_MD* const digest = AddDigest(EVP_md5());
  return digest;
}
const EVP_MD* EnsureDigestAdded6() {
  static const EVP_MD* const digest = AddDigest(EVP_sha1());
  return digest;
}

const EVP_MD* EnsureDigestAddedByNid(const RegisteredDigests&, int nid) {
  switch (nid) {
    case NID_md5:
      return EnsureDigestAdded5();
    case NID_sha1:
      return EnsureDigestAdded6();
    case NID_sha224:
      return EnsureDigestAdded2();
    case NID_sha256:
      return EnsureDigestAdded();
    case NID_sha384:
      return EnsureDigestAdded3();
    case NID_sha512:
      return EnsureDigestAdded4();
    default:
      return nullptr;
  }
}

const EVP_MD* AddDigestByNid(int nid) { return EnsureDigestAddedByNid(RegisteredDigestTable(), nid); }

// "SHA-256" parses to NID_sha256, which leads to EnsureDigestAdded and so to EVP_sha256().
const EVP_MD* LookupDigestFor(UText name) { return AddDigestByNid(ParseDigestAlgorithm(name)); }
