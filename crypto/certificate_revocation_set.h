// The process-wide set of authenticated certificate revocation lists: CRLs join it when a
// candidate issuer verifies them and replace older lists of the same issuer; every acceptance
// of a signer chain or a peer asks it whether a certificate is revoked, directly or through
// an indirect revocation list. Kept across runs in the store file "__revocations".
#pragma once

#include <string>
#include <vector>

#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include "crypto/indirect_revocation.h"
#include "crypto/x509_crl.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"

struct RevocationStoreTooLarge : DebuggableException {};
struct CertificateRevoked : DebuggableException {};
struct CertificateIndirectlyRevoked : CertificateRevoked {};

class CertificateRevocationSet {
 public:
  // Needs the cryptographic module started (OpenSSLNotInitialized otherwise).
  static CertificateRevocationSet& Instance();

  CertificateRevocationSet();
  ~CertificateRevocationSet();
  CertificateRevocationSet(const CertificateRevocationSet&) = delete;
  CertificateRevocationSet& operator=(const CertificateRevocationSet&) = delete;

  // The store is a stored thing: `row` names it to the door. A missing file leaves the set as it is.
  static void LoadFromFile(StoredRow row, const FileLocation& location, CertificateRevocationSet& set);
  // Writes beside the target and renames over it; an empty set writes nothing.
  static void SaveToFile(StoredRow row, const FileLocation& location, CertificateRevocationSet& set);
  void LoadFromBytes(UText bytes);

  // Adds the list when a certificate among its supporting certificates or the candidates
  // verifies it; lists it cannot authenticate are dropped without error.
  void AddCRL(X509_CRL* crl, const STACK_OF(X509) * candidates);
  static void AddCRLsOfSignedData(PKCS7* p7, const STACK_OF(X509) * candidates, CertificateRevocationSet& set);

  bool IsRevoked(X509* certificate, X509* issuer);
  bool IsIndirectlyRevoked(X509* certificate, IndirectRevocationPolicy& policy);
  // Each certificate but the last, with the next one as its issuer.
  bool AnyRevokedInChain(const STACK_OF(X509) * chain);
  bool AnyIndirectlyRevoked(const STACK_OF(X509) * certificates, IndirectRevocationPolicy& policy);
  void RequireNotRevoked(X509* certificate, X509* issuer);
  void RequireChainNotRevoked(const STACK_OF(X509) * chain);
  void RequireNotIndirectlyRevoked(X509* certificate, IndirectRevocationPolicy& policy);
  void RequireChainNotIndirectlyRevoked(const STACK_OF(X509) * certificates, IndirectRevocationPolicy& policy);

  bool IsEmpty() const;
  std::size_t EncodedSize() const;
  void WriteTo(MutableUText& range);
  std::string EncodedBytes() const;
  OwnedX509CRLStack CopyCRLs() const;
  // A copy of the latest list among those `certificate` verifies, or absent.
  OwnedX509CRL NewestCRLVerifiedBy(X509* certificate);
  void Clear();

 private:
  struct Held {
    X509_CRL* crl;  // in crls_
    OwnedAuthorityKeyID authority;
    const ASN1_OCTET_STRING* KeyId() const { return authority ? authority->keyid : nullptr; }
  };
  using HeldList = std::vector<Held>;

  void ClearLocked();
  // The keyed entries for `keyId`: the whole keyed list when it is absent.
  std::pair<HeldList::iterator, HeldList::iterator> KeyedRange(const ASN1_OCTET_STRING* keyId);
  void Retire(HeldList& list, HeldList::iterator first, HeldList::iterator last);

  mutable ReentrantMutex lock_;
  OwnedX509CRLStack crls_;
  HeldList keyed_;
  HeldList unkeyed_;
  IndirectRevocationIndex indirect_;
};
