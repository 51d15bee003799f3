/*
 * Decodes the root and registrar certificates built into the program and compares other
 * certificates with them. The PEM texts are decoded together on first use into one shared set. The
 * getters hand out references to that set, while the IsBuiltIn checks and HasBuiltInRegistrar
 * compare against it directly.
 */
#include "sites/built_in_certificates.h"

#include <openssl/objects.h>

#include "crypto/openssl/bio.h"
#include "sites/certificates/built_in_certificate_data.h"
#include "sites/certificate_labels.h"

namespace {

// Never changed once made, so any thread reads them without a lock.
struct BuiltIns {
  OwnedX509 rootSha256;
  OwnedX509 rootSha384;
  OwnedX509 registrarSha1;
  OwnedX509 registrarSha256;
  OwnedX509 registrarSha384;
};

// The language runs a static local's initializer once even when several threads arrive together;
// the others wait for it to finish.
const BuiltIns& TheBuiltIns() {
  // A failure to decode leaves nothing made; the next use tries again.
  static const BuiltIns builtIns = [] {
    const BuiltInCertificateTexts& texts = BuiltInCertificatePEM();
    BuiltIns made;
    made.rootSha256 = CertificateFromPEMText(texts.rootSha256);
    made.rootSha384 = CertificateFromPEMText(texts.rootSha384);
    made.registrarSha1 = CertificateFromPEMText(texts.registrarSha1);
    made.registrarSha256 = CertificateFromPEMText(texts.registrarSha256);
    made.registrarSha384 = CertificateFromPEMText(texts.registrarSha384);
    return made;
  }();
  return builtIns;
}

// The count is raised before a second owner is made, so when the caller's copy is freed the shared
// certificate stays alive.
OwnedX509 Reference(const OwnedX509& certificate) {
  X509_up_ref(certificate.get());
  return OwnedX509(certificate.get());
}

// Compares the certificates themselves, not their addresses, so a separately decoded copy matches.
// Null matches nothing.
bool Equal(const X509* certificate, const OwnedX509& builtIn) {
  return certificate && X509_cmp(certificate, builtIn.get()) == 0;
}

}  // namespace

OwnedX509 CertificateFromPEMText(const std::string& pem) {
  OwnedBIO bio = NewMemoryBIO(UText(pem));
  return ReadX509FromPEM(bio.get());
}

OwnedX509 BuiltInRootSha256() { return Reference(TheBuiltIns().rootSha256); }
OwnedX509 BuiltInRootSha384() { return Reference(TheBuiltIns().rootSha384); }
OwnedX509 BuiltInRegistrarSha1() { return Reference(TheBuiltIns().registrarSha1); }
OwnedX509 BuiltInRegistrarSha256() { return Reference(TheBuiltIns().registrarSha256); }
OwnedX509 BuiltInRegistrarSha384() { return Reference(TheBuiltIns().registrarSha384); }

namespace X509Certificate {

// The certificate's own signature digest picks the one root it is compared with; with a digest
// other than SHA-256 or SHA-384 it is no built-in root.
bool IsBuiltInRoot(const X509* certificate) {
  if (!certificate) return false;
  switch (SignatureDigest(certificate)) {
    case NID_sha384: return Equal(certificate, TheBuiltIns().rootSha384);
    case NID_sha256: return Equal(certificate, TheBuiltIns().rootSha256);
    default: return false;
  }
}

bool IsBuiltInRegistrarSha1(const X509* certificate) { return Equal(certificate, TheBuiltIns().registrarSha1); }
bool IsBuiltInRegistrarSha256(const X509* certificate) { return Equal(certificate, TheBuiltIns().registrarSha256); }
bool IsBuiltInRegistrarSha384(const X509* certificate) { return Equal(certificate, TheBuiltIns().registrarSha384); }

}  // namespace X509Certificate

// True when at least one authorized chain has the registrar for this digest second from its end.
// An unlisted digest or a set without authorized chains gives false.
bool HasBuiltInRegistrar(const PKCS7MessageSet& set, int digestNid) {
  const OwnedX509* registrar = nullptr;
  switch (digestNid) {
    case NID_sha1: registrar = &TheBuiltIns().registrarSha1; break;
    case NID_sha256: registrar = &TheBuiltIns().registrarSha256; break;
    case NID_sha384: registrar = &TheBuiltIns().registrarSha384; break;
    default: return false;
  }
  for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i)
    if (Equal(CertificateChain::SecondFromEnd(set.AuthorizedChain(i)), *registrar)) return true;
  return false;
}
