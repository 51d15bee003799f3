// Names that count as one: the action site's registrars were renamed over time, and a
// certificate issued under a registrar's older name must still verify against the newer one.
// A fixed set of certificate pairs (build input) names the equivalent subject names; a name
// comparison that passes over the labelled entries that vary between issues of one certificate;
// and the trust-store callbacks that use both. The sites layer installs the callbacks into the
// verification of every store and builds the pairs once the cryptographic module is up.
#pragma once

#include <openssl/x509_vfy.h>

// Signed difference of two names, 0 when equal: walked from their last entry, passing over
// printable entries that begin with "CustomActions:" or "CustomRetrievedProperties:"; printable
// strings compare ignoring case and runs of white space, e-mail addresses ignoring case.
int X509NameCompare(const X509_NAME* a, const X509_NAME* b);
// 0 also when the names are the subjects of the two certificates of one equivalent pair.
int X509NamesEquivalentCompare(const X509_NAME* a, const X509_NAME* b);
// The order of a trust store's objects: by type, certificates by equivalent subject names,
// revocation lists by issuer.
int X509ObjectCompare(const X509_OBJECT* const* a, const X509_OBJECT* const* b);
// The store's check that `issuer` issued `certificate`, where an issuer under an equivalent name
// counts; a failure other than a name mismatch is recorded as the context's error.
int CheckIssuedEquivalent(X509_STORE_CTX* context, X509* certificate, X509* issuer);

namespace ActionMastheadPolicy {
// Builds the pair list unless it exists (CreateX509Failed when the build's data does not
// decode; the next use tries again); returns its argument.
void* EnsureInstance(void* any);
std::size_t PairCount();
}  // namespace ActionMastheadPolicy
