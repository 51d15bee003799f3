// Trust stores and certificate verification: owned X509_STORE and X509_STORE_CTX objects,
// adding certificates and lists, copying a store with its callbacks, and verifying a
// certificate into its chain, failures raised as X509VerifyError<N>. Also the agent's
// verification callback, which tolerates some validity errors, and the seam through which the
// masthead layer lets differently encoded names stand for one issuer.
#pragma once

#include <memory>

#include <openssl/x509_vfy.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/x509_stack.h"
#include "crypto/x509_verify_error.h"

void FreeX509Store(X509_STORE* store);
struct X509StoreDeleter {
  void operator()(X509_STORE* store) const { FreeX509Store(store); }
};
using OwnedX509Store = std::unique_ptr<X509_STORE, X509StoreDeleter>;

void FreeX509StoreContext(X509_STORE_CTX* context);
struct X509StoreContextDeleter {
  void operator()(X509_STORE_CTX* context) const { FreeX509StoreContext(context); }
};
using OwnedX509StoreContext = std::unique_ptr<X509_STORE_CTX, X509StoreContextDeleter>;

OwnedX509Store NewX509Store();
// The objects, parameters, twelve callbacks and application-data slot 4 of `source`.
OwnedX509Store DuplicateX509Store(X509_STORE* source);

namespace X509Store {

// The store takes a reference of its own.
void AddCertificate(X509_STORE* store, X509* certificate);
void AddCRL(X509_STORE* store, X509_CRL* crl);
// A certificate or revocation-list object; any other type raises AddToX509_STORE_Failed.
void AddObject(X509_STORE* store, const X509_OBJECT* object);
// An equal certificate (X509_cmp) is among the store's objects.
bool Contains(X509_STORE* store, X509* certificate);
void AddIfAbsent(X509_STORE* store, X509* certificate);
void SetParam(X509_STORE* store, const X509_VERIFY_PARAM* parameters);

}  // namespace X509Store

// The new context lands in `context` at once, so a failed set-up is released by the caller.
void InitX509StoreContext(OwnedX509StoreContext& context, X509_STORE* store, X509* certificate,
                          STACK_OF(X509) * untrusted);

namespace X509StoreContext {

int Error(const X509_STORE_CTX* context);
X509_STORE* Store(const X509_STORE_CTX* context);

}  // namespace X509StoreContext

// Returns only when the chain verifies; X509VerifyError<N> for the library's result N.
void VerifyX509StoreContext(X509_STORE_CTX* context);
// The verified chain, target first, with references of its own. The agent passes
// X509_PURPOSE_ANY. NoTrustedCertificates without a store.
OwnedX509Stack VerifyX509Certificate(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted,
                                     int purpose);

// No certificate of `chain` is past its validity. The verification above forgives an expired
// certificate for ordinary use; a decision to take in new trust asks this as well.
bool NoneExpired(STACK_OF(X509) * chain);

// Accepts what the library accepted, a certificate that is not yet valid, and an expired one
// without a client-certificate version of 1 or more; rejects everything else.
int AgentVerifyCallback(int ok, X509_STORE_CTX* context);

// How a store decides that a candidate issued a certificate and how it orders its objects.
// Unset (the start), the library's own ways stand; the masthead layer installs its own, which
// treat two encodings of one issuer's name as the same.
namespace IssuerMatching {

using ObjectCompare = int (*)(const X509_OBJECT* const* a, const X509_OBJECT* const* b);

// Either may be null: the library's own then stays.
void Install(X509_STORE_CTX_check_issued_fn checkIssued, ObjectCompare compare);
X509_STORE_CTX_check_issued_fn CheckIssued();
ObjectCompare Compare();

}  // namespace IssuerMatching
