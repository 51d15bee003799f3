/*
 * Decides whether an indirect revocation entry may revoke the masthead's encryption certificate.
 * The constructor turns the message set's authorised chains into a verification store and a stack
 * of authorities; Applies then verifies a CRL's signer against that store and looks for its
 * subject among those authorities. The free function builds a new policy for one query and hands
 * it to the revocation set.
 */
#include "crypto/encryption_certificate_revocation.h"

#include "crypto/x509_crl.h"
#include "crypto/x509_name.h"

namespace {

// The certificate `fromEnd` places before the chain's end (1: the last); absent when short.
X509* FromEnd(STACK_OF(X509) * chain, int fromEnd) { return sk_X509_value(chain, sk_X509_num(chain) - fromEnd); }

}  // namespace

EncryptionCertificateRevocationPolicy::EncryptionCertificateRevocationPolicy(const PKCS7MessageSet& set)
    : store_(NewX509Store()), signers_(NewX509Stack()) {
  X509_STORE_set_verify_cb(store_.get(), AgentVerifyCallback);
  for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i) {
    STACK_OF(X509)* chain = set.AuthorizedChain(i);
    // In a chain of two this asks for index -1, for which sk_X509_value gives null; the two
    // certificates present are still stored, but no authority is.
    X509* authority = FromEnd(chain, 3);
    for (X509* certificate : {FromEnd(chain, 1), FromEnd(chain, 2), authority})
      if (certificate) X509Store::AddIfAbsent(store_.get(), certificate);
    if (authority) X509Stack::Push(signers_.get(), authority);
  }
}

bool EncryptionCertificateRevocationPolicy::Applies(X509*, X509_CRL* crl) {
  OwnedX509Stack supporting = GetCRLSupportingCertificates(crl);
  if (!supporting) return false;
  X509* issuer = X509CRL::FindIssuer(crl, supporting.get());
  if (!issuer) return false;
  OwnedX509Stack chain = VerifyX509Certificate(store_.get(), issuer, supporting.get(), X509_PURPOSE_ANY);
  CertificateRevocationSet::Instance().RequireChainNotRevoked(chain.get());
  // In a chain of three the verified signer stands third from the end, the same place the
  // constructor took the authorities from.
  if (sk_X509_num(chain.get()) != 3) return false;
  for (int i = 0; i < sk_X509_num(signers_.get()); ++i)
    if (CompareSubjectNamesWithEquivalents(X509_get_subject_name(issuer),
                                           X509_get_subject_name(sk_X509_value(signers_.get(), i))) == 0)
      return true;
  return false;
}

void RequireEncryptionCertificateNotIndirectlyRevoked(X509* certificate, const PKCS7MessageSet& set,
                                                      CertificateRevocationSet& revocations) {
  EncryptionCertificateRevocationPolicy policy(set);
  revocations.RequireNotIndirectlyRevoked(certificate, policy);
}
