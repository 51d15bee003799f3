#include "crypto/x509_store.h"

#include <atomic>

#include "crypto/client_certificate_version.h"

void FreeX509Store(X509_STORE* store) { X509_STORE_free(store); }

void FreeX509StoreContext(X509_STORE_CTX* context) { X509_STORE_CTX_free(context); }

OwnedX509Store NewX509Store() {
  X509_STORE* store = X509_STORE_new();
  if (!store) throw NewX509_STORE_Failed();
  return OwnedX509Store(store);
}

namespace {

// The application-data slot a store's copy carries over.
constexpr int CopiedExDataIndex = 4;

void CopyCallbacks(X509_STORE* target, const X509_STORE* source) {
  X509_STORE_set_verify(target, X509_STORE_get_verify(source));
  X509_STORE_set_verify_cb(target, X509_STORE_get_verify_cb(source));
  X509_STORE_set_get_issuer(target, X509_STORE_get_get_issuer(source));
  X509_STORE_set_check_issued(target, X509_STORE_get_check_issued(source));
  X509_STORE_set_check_revocation(target, X509_STORE_get_check_revocation(source));
  X509_STORE_set_get_crl(target, X509_STORE_get_get_crl(source));
  X509_STORE_set_check_crl(target, X509_STORE_get_check_crl(source));
  X509_STORE_set_cert_crl(target, X509_STORE_get_cert_crl(source));
  X509_STORE_set_check_policy(target, X509_STORE_get_check_policy(source));
  X509_STORE_set_lookup_certs(target, X509_STORE_get_lookup_certs(source));
  X509_STORE_set_lookup_crls(target, X509_STORE_get_lookup_crls(source));
  X509_STORE_set_cleanup(target, X509_STORE_get_cleanup(source));
}

std::atomic<X509_STORE_CTX_check_issued_fn> installedCheckIssued{nullptr};
std::atomic<IssuerMatching::ObjectCompare> installedCompare{nullptr};

}  // namespace

OwnedX509Store DuplicateX509Store(X509_STORE* source) {
  OwnedX509Store store = NewX509Store();
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(source);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) X509Store::AddObject(store.get(), sk_X509_OBJECT_value(objects, i));
  X509_STORE_set1_param(store.get(), X509_STORE_get0_param(source));
  CopyCallbacks(store.get(), source);
  if (X509_STORE_set_ex_data(store.get(), CopiedExDataIndex, X509_STORE_get_ex_data(source, CopiedExDataIndex)) == 0)
    throw DuplicateX509_STORE_Failed();
  return store;
}

namespace X509Store {

void AddCertificate(X509_STORE* store, X509* certificate) {
  if (X509_STORE_add_cert(store, certificate) == 0) throw AddToX509_STORE_Failed();
}

void AddCRL(X509_STORE* store, X509_CRL* crl) {
  if (X509_STORE_add_crl(store, crl) == 0) throw AddToX509_STORE_Failed();
}

void AddObject(X509_STORE* store, const X509_OBJECT* object) {
  switch (X509_OBJECT_get_type(object)) {
    case X509_LU_X509:
      AddCertificate(store, X509_OBJECT_get0_X509(object));
      return;
    case X509_LU_CRL:
      AddCRL(store, X509_OBJECT_get0_X509_CRL(object));
      return;
    default:
      throw AddToX509_STORE_Failed();
  }
}

bool Contains(X509_STORE* store, X509* certificate) {
  X509_OBJECT* probe = X509_OBJECT_new();
  if (!probe) throw NewX509_OBJECT_Failed();
  X509_OBJECT_set1_X509(probe, certificate);
  const bool found = X509_OBJECT_retrieve_match(X509_STORE_get0_objects(store), probe) != nullptr;
  X509_OBJECT_free(probe);
  return found;
}

void AddIfAbsent(X509_STORE* store, X509* certificate) {
  if (!Contains(store, certificate)) AddCertificate(store, certificate);
}

void SetParam(X509_STORE* store, const X509_VERIFY_PARAM* parameters) {
  if (X509_STORE_set1_param(store, const_cast<X509_VERIFY_PARAM*>(parameters)) == 0) throw SetVerifyParamFailed();
}

}  // namespace X509Store

void InitX509StoreContext(OwnedX509StoreContext& context, X509_STORE* store, X509* certificate,
                          STACK_OF(X509) * untrusted) {
  context.reset(X509_STORE_CTX_new());
  if (!context) throw X509_STORE_CTX_new_Failed();
  if (X509_STORE_CTX_check_issued_fn checkIssued = IssuerMatching::CheckIssued())
    X509_STORE_set_check_issued(store, checkIssued);
  if (X509_STORE_CTX_init(context.get(), store, certificate, untrusted) == 0) throw X509_STORE_CTX_init_Failed();
}

namespace X509StoreContext {

int Error(const X509_STORE_CTX* context) { return X509_STORE_CTX_get_error(context); }

X509_STORE* Store(const X509_STORE_CTX* context) { return X509_STORE_CTX_get0_store(context); }

}  // namespace X509StoreContext

void VerifyX509StoreContext(X509_STORE_CTX* context) {
  if (X509_verify_cert(context) <= 0) ThrowX509VerifyError(X509_STORE_CTX_get_error(context));
}

OwnedX509Stack VerifyX509Certificate(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted,
                                     int purpose) {
  if (!store) throw NoTrustedCertificates();
  OwnedX509StoreContext context;
  InitX509StoreContext(context, store, certificate, untrusted);
  X509_STORE_CTX_set_purpose(context.get(), purpose);
  if (IssuerMatching::ObjectCompare compare = IssuerMatching::Compare())
    sk_X509_OBJECT_set_cmp_func(X509_STORE_get0_objects(store), compare);
  VerifyX509StoreContext(context.get());
  return OwnedX509Stack(X509_STORE_CTX_get1_chain(context.get()));
}

bool NoneExpired(STACK_OF(X509) * chain) {
  for (int at = 0; at < sk_X509_num(chain); ++at) {
    const ASN1_TIME* notAfter = X509_get0_notAfter(sk_X509_value(chain, at));
    if (!notAfter || X509_cmp_current_time(notAfter) <= 0) return false;
  }
  return true;
}

int AgentVerifyCallback(int ok, X509_STORE_CTX* context) {
  if (ok != 0) return 1;
  switch (X509_STORE_CTX_get_error(context)) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return 1;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      // Only the older client certificates, without a version mark, outlive their validity.
      try {
        return GetClientCertificateVersion(X509_STORE_CTX_get_current_cert(context)) < 1 ? 1 : 0;
      } catch (const std::exception&) {
        return 0;
      }
    default:
      return 0;
  }
}

namespace IssuerMatching {

void Install(X509_STORE_CTX_check_issued_fn checkIssued, ObjectCompare compare) {
  installedCheckIssued.store(checkIssued);
  installedCompare.store(compare);
}

X509_STORE_CTX_check_issued_fn CheckIssued() { return installedCheckIssued.load(); }

ObjectCompare Compare() { return installedCompare.load(); }

}  // namespace IssuerMatching
