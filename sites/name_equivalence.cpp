#include "sites/name_equivalence.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "crypto/crypto_module.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_store.h"
#include "sites/built_in_certificates.h"
#include "sites/certificates/built_in_certificate_data.h"

namespace {

std::string_view Bytes(const ASN1_STRING* value) {
  if (!value) return {};
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), static_cast<std::size_t>(ASN1_STRING_length(value))};
}

bool IsIgnorable(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
  if (!value || ASN1_STRING_type(value) != V_ASN1_PRINTABLESTRING) return false;
  const std::string_view text = Bytes(value);
  for (std::string_view label : {std::string_view("CustomActions:"), std::string_view("CustomRetrievedProperties:")}) {
    const std::size_t n = std::min(text.size(), label.size());
    if (text.substr(0, n) == label.substr(0, n)) return true;
  }
  return false;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// Ignoring case, leading and trailing white space, and with every run of white space as one blank.
int ComparePrintable(std::string_view a, std::string_view b) {
  const auto trim = [](std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
  };
  a = trim(a);
  b = trim(b);
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsBlank(a[i]) && IsBlank(b[j])) {
      while (i < a.size() && IsBlank(a[i])) ++i;
      while (j < b.size() && IsBlank(b[j])) ++j;
      continue;
    }
    const int x = IsBlank(a[i]) ? ' ' : Lower(a[i]);
    const int y = IsBlank(b[j]) ? ' ' : Lower(b[j]);
    if (x != y) return x - y;
    ++i;
    ++j;
  }
  return static_cast<int>(a.size() - i) - static_cast<int>(b.size() - j);
}

int CompareEntries(const X509_NAME_ENTRY* a, const X509_NAME_ENTRY* b) {
  const ASN1_STRING* x = X509_NAME_ENTRY_get_data(a);
  const ASN1_STRING* y = X509_NAME_ENTRY_get_data(b);
  const int xType = x ? ASN1_STRING_type(x) : 0, yType = y ? ASN1_STRING_type(y) : 0;
  if (xType != yType) return xType - yType;
  const std::string_view xs = Bytes(x), ys = Bytes(y);
  int order = 0;
  if (xType == V_ASN1_PRINTABLESTRING) {
    order = ComparePrintable(xs, ys);
  } else {
    order = static_cast<int>(xs.size()) - static_cast<int>(ys.size());
    if (order == 0) {
      const bool email = xType == V_ASN1_IA5STRING && OBJ_obj2nid(X509_NAME_ENTRY_get_object(a)) == NID_pkcs9_emailAddress;
      for (std::size_t k = 0; k < xs.size() && order == 0; ++k)
        order = email ? Lower(xs[k]) - Lower(ys[k]) : static_cast<unsigned char>(xs[k]) - static_cast<unsigned char>(ys[k]);
    }
  }
  if (order != 0) return order;
  order = X509_NAME_ENTRY_set(a) - X509_NAME_ENTRY_set(b);
  if (order != 0) return order;
  return OBJ_cmp(X509_NAME_ENTRY_get_object(a), X509_NAME_ENTRY_get_object(b));
}

using Pairs = std::vector<std::pair<OwnedX509, OwnedX509>>;

// Made once, after the cryptographic module is up, and only read afterwards.
const Pairs& ThePairs() {
  static const Pairs pairs = [] {
    Pairs made;
    for (const auto& [a, b] : BuiltInCertificatePEM().equivalentPairs) made.emplace_back(CertificateFromPEMText(a), CertificateFromPEMText(b));
    return made;
  }();
  return pairs;
}

}  // namespace

int X509NameCompare(const X509_NAME* a, const X509_NAME* b) {
  const int countA = X509_NAME_entry_count(a), countB = X509_NAME_entry_count(b);
  if (countA == 0 || countB == 0) return countA - countB;
  int i = countA - 1, j = countB - 1;
  for (;;) {
    while (i >= 0 && IsIgnorable(X509_NAME_get_entry(a, i))) --i;
    while (j >= 0 && IsIgnorable(X509_NAME_get_entry(b, j))) --j;
    if (i < 0 || j < 0) return (i + 1) - (j + 1);
    const int order = CompareEntries(X509_NAME_get_entry(a, i), X509_NAME_get_entry(b, j));
    if (order != 0) return order;
    --i;
    --j;
  }
}

int X509NamesEquivalentCompare(const X509_NAME* a, const X509_NAME* b) {
  const int order = X509NameCompare(a, b);
  if (order == 0) return 0;
  for (const auto& [first, second] : ThePairs()) {
    const X509_NAME* x = X509_get_subject_name(first.get());
    const X509_NAME* y = X509_get_subject_name(second.get());
    if ((X509_NAME_cmp(a, x) == 0 && X509_NAME_cmp(b, y) == 0) || (X509_NAME_cmp(a, y) == 0 && X509_NAME_cmp(b, x) == 0))
      return 0;
  }
  return order;
}

int X509ObjectCompare(const X509_OBJECT* const* a, const X509_OBJECT* const* b) {
  const X509_LOOKUP_TYPE typeA = X509_OBJECT_get_type(*a), typeB = X509_OBJECT_get_type(*b);
  if (typeA != typeB) return typeA - typeB;
  switch (typeA) {
    case X509_LU_X509:
      return X509NamesEquivalentCompare(X509_get_subject_name(X509_OBJECT_get0_X509(*a)),
                                        X509_get_subject_name(X509_OBJECT_get0_X509(*b)));
    case X509_LU_CRL:
      return X509_CRL_cmp(X509_OBJECT_get0_X509_CRL(*a), X509_OBJECT_get0_X509_CRL(*b));
    default:
      return 0;
  }
}

int CheckIssuedEquivalent(X509_STORE_CTX* context, X509* certificate, X509* issuer) {
  try {
    const X509_NAME* issuerName = X509_get_issuer_name(certificate);
    const X509_NAME* subject = X509_get_subject_name(issuer);
    int result;
    if (X509_NAME_cmp(subject, issuerName) != 0 && X509NamesEquivalentCompare(subject, issuerName) == 0) {
      // Judged as if the certificate named the issuer as it is now called.
      OwnedX509 renamed = DuplicateX509(certificate);
      if (!renamed || X509_set_issuer_name(renamed.get(), subject) != 1) return 0;
      result = X509_check_issued(issuer, renamed.get());
    } else {
      result = X509_check_issued(issuer, certificate);
    }
    if (result == X509_V_OK) return 1;
    if (result != X509_V_ERR_SUBJECT_ISSUER_MISMATCH) X509_STORE_CTX_set_error(context, result);
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

namespace ActionMastheadPolicy {

void* EnsureInstance(void* any) {
  ThePairs();
  return any;
}

std::size_t PairCount() { return ThePairs().size(); }

}  // namespace ActionMastheadPolicy

namespace {

void BuildPairs() { ActionMastheadPolicy::EnsureInstance(nullptr); }

// Every store the agent verifies with matches issuers through the pairs; they are made once the
// providers are in place, since decoding certificates needs them.
const bool installed = [] {
  IssuerMatching::Install(CheckIssuedEquivalent, X509ObjectCompare);
  SetCryptoModuleReadyHook(BuildPairs);
  return true;
}();

}  // namespace
