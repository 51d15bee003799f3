// The system's own revocation-list extensions: indirect revocation lists (a TBSCertList of
// another issuer carried inside a CRL) and the certificates that support a CRL's signature;
// the index through which the revocation set finds the indirect entries for a certificate,
// and the policy that decides whether an indirect entry is honoured.
#pragma once

#include <memory>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "crypto/x509_stack.h"
#include "platform/exceptions/debuggable_exception.h"

// The shape of a TBSCertList: the value of an indirect revocation list extension.
struct X509_CRL_INFO_LEGACY {
  ASN1_INTEGER* version;
  X509_ALGOR* sig_alg;
  X509_NAME* issuer;
  ASN1_TIME* lastUpdate;
  ASN1_TIME* nextUpdate;
  STACK_OF(X509_REVOKED) * revoked;
  STACK_OF(X509_EXTENSION) * extensions;
};
DECLARE_ASN1_FUNCTIONS(X509_CRL_INFO_LEGACY)

struct IndirectRevocationListDeleter {
  void operator()(X509_CRL_INFO_LEGACY* list) const { X509_CRL_INFO_LEGACY_free(list); }
};
using OwnedIndirectRevocationList = std::unique_ptr<X509_CRL_INFO_LEGACY, IndirectRevocationListDeleter>;

struct GetTVKIndirectRevocationFailed : DebuggableException {};
struct GetCRLSupportingCertificatesFailed : DebuggableException {};

// Whether one of the revoked entries carries this serial number.
bool IsSerialListed(const STACK_OF(X509_REVOKED) * revoked, const ASN1_INTEGER* serial);

int IndirectRevocationListNid();
X509_EXTENSION* MakeIndirectRevocationListExtension(X509_CRL_INFO_LEGACY* list);
void AddIndirectRevocationList(X509_CRL* crl, X509_CRL_INFO_LEGACY* list);
void RemoveIndirectRevocationLists(X509_CRL* crl);
// The next list after `position` (which is updated), or absent.
OwnedIndirectRevocationList GetIndirectRevocationList(const X509_CRL* crl, int& position);
OwnedIndirectRevocationList FirstIndirectRevocationList(const X509_CRL* crl, int& position);

int CrlSupportingCertificatesNid();
X509_EXTENSION* MakeCrlSupportingCertificatesExtension(STACK_OF(X509) * certificates);
void AddCrlSupportingCertificates(X509_CRL* crl, STACK_OF(X509) * certificates);
void RemoveCrlSupportingCertificates(X509_CRL* crl);
// Absent when the CRL carries no such extension, or more than one.
OwnedX509Stack GetCRLSupportingCertificates(const X509_CRL* crl);

class IndirectRevocationPolicy {
 public:
  virtual ~IndirectRevocationPolicy() = default;
  // An indirect entry of `crl` naming `certificate` is to be honoured.
  virtual bool Applies(X509* certificate, X509_CRL* crl) = 0;
};

// Entries sorted by the list's issuer; among equal issuers, earlier added CRLs first. The
// revocation set's lock covers every call.
class IndirectRevocationIndex {
 public:
  void Add(X509_CRL* crl);
  void RemoveAllFor(const X509_CRL* crl);
  void Clear() { entries_.clear(); }
  bool IsRevoked(X509* certificate, IndirectRevocationPolicy& policy) const;
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    X509_CRL* crl;  // held by the revocation set
    OwnedIndirectRevocationList list;
  };
  std::vector<Entry> entries_;
};
