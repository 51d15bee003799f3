// Copies duplicate keys and certificates; a trust store cannot be duplicated in OpenSSL, so a
// copy takes a reference on the same store (a store is only read once a request has it).
#include "crypto/certificate_bundle.h"

#include <new>

namespace {

// An absent certificate stays absent in the copy; null after a real duplication means failure and
// is thrown, so the two cases are not confused.
X509* Duplicate(X509* certificate) {
  if (!certificate) return nullptr;
  X509* copy = X509_dup(certificate);
  if (!copy) throw std::bad_alloc();
  return copy;
}

}  // namespace

// The member initializers have already set every handle to null, so the Release inside the
// assignment finds nothing to free.
CertificateBundle::CertificateBundle(const CertificateBundle& other) { *this = other; }

CertificateBundle& CertificateBundle::operator=(const CertificateBundle& other) {
  if (this == &other) return *this;
  // Everything that can throw is built in this local first. If a duplication fails, its destructor
  // frees the handles made so far and the target keeps its old contents.
  CertificateBundle copy;
  if (other.clientKey) {
    copy.clientKey = EVP_PKEY_dup(other.clientKey);
    if (!copy.clientKey) throw std::bad_alloc();
  }
  copy.clientCertificate = Duplicate(other.clientCertificate);
  copy.caCertificate = Duplicate(other.caCertificate);
  copy.extraCertificate = Duplicate(other.extraCertificate);
  if (other.trustStore && X509_STORE_up_ref(other.trustStore) == 1) copy.trustStore = other.trustStore;
  Release();
  clientKey = copy.clientKey;
  clientCertificate = copy.clientCertificate;
  caCertificate = copy.caCertificate;
  extraCertificate = copy.extraCertificate;
  trustStore = copy.trustStore;
  // The handles now belong to this object; without the nulls the local's destructor would free
  // them a second time.
  copy.clientKey = nullptr;
  copy.clientCertificate = copy.caCertificate = copy.extraCertificate = nullptr;
  copy.trustStore = nullptr;
  options = other.options;
  return *this;
}

// The OpenSSL free functions accept null, so this works on a partly filled bundle and may run
// repeatedly.
void CertificateBundle::Release() {
  EVP_PKEY_free(clientKey);
  X509_free(clientCertificate);
  X509_free(caCertificate);
  X509_free(extraCertificate);
  X509_STORE_free(trustStore);
  clientKey = nullptr;
  clientCertificate = caCertificate = extraCertificate = nullptr;
  trustStore = nullptr;
}

// Null just drops the held key. The old handle is freed before the new one is stored, so the
// argument must carry a reference of its own.
void CertificateBundle::SetClientKey(EVP_PKEY* key) {
  EVP_PKEY_free(clientKey);
  clientKey = key;
}
void CertificateBundle::SetClientCertificate(X509* certificate) {
  X509_free(clientCertificate);
  clientCertificate = certificate;
}
void CertificateBundle::SetCACertificate(X509* certificate) {
  X509_free(caCertificate);
  caCertificate = certificate;
}
void CertificateBundle::SetExtraCertificate(X509* certificate) {
  X509_free(extraCertificate);
  extraCertificate = certificate;
}
void CertificateBundle::SetTrustStore(X509_STORE* store) {
  X509_STORE_free(trustStore);
  trustStore = store;
}
