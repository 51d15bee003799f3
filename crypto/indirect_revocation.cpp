/*
 * Teaches OpenSSL two CRL extensions and answers revocation queries from them. Each extension has
 * a set of callbacks that is registered the first time its NID is asked for; the make, add, remove
 * and get functions go through that NID, so registration comes before any use. The index decodes
 * the indirect lists of each added CRL, keeps them sorted by list issuer, and looks up a
 * certificate by issuer, then serial number, then the policy's consent.
 */
#include "crypto/indirect_revocation.h"

#include <algorithm>
#include <mutex>

#include <openssl/x509v3.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/system_object_ids.h"
#include "crypto/x509_crl.h"

// The template decodes and encodes the fields in this order, so it must stay that of a
// TBSCertList. An absent optional field is left null; `revoked` is therefore null for a list
// without entries.
ASN1_SEQUENCE(X509_CRL_INFO_LEGACY) = {
    ASN1_OPT(X509_CRL_INFO_LEGACY, version, ASN1_INTEGER),
    ASN1_SIMPLE(X509_CRL_INFO_LEGACY, sig_alg, X509_ALGOR),
    ASN1_SIMPLE(X509_CRL_INFO_LEGACY, issuer, X509_NAME),
    ASN1_SIMPLE(X509_CRL_INFO_LEGACY, lastUpdate, ASN1_TIME),
    ASN1_OPT(X509_CRL_INFO_LEGACY, nextUpdate, ASN1_TIME),
    ASN1_SEQUENCE_OF_OPT(X509_CRL_INFO_LEGACY, revoked, X509_REVOKED),
    ASN1_EXP_SEQUENCE_OF_OPT(X509_CRL_INFO_LEGACY, extensions, X509_EXTENSION, 0),
} ASN1_SEQUENCE_END(X509_CRL_INFO_LEGACY)
IMPLEMENT_ASN1_FUNCTIONS(X509_CRL_INFO_LEGACY)

namespace {

void* NewIndirectList() { return X509_CRL_INFO_LEGACY_new(); }
void FreeIndirectList(void* list) { X509_CRL_INFO_LEGACY_free(static_cast<X509_CRL_INFO_LEGACY*>(list)); }
void* DecodeIndirectList(void*, const unsigned char** in, long length) {
  return d2i_X509_CRL_INFO_LEGACY(nullptr, in, length);
}
int EncodeIndirectList(const void* list, unsigned char** out) {
  return i2d_X509_CRL_INFO_LEGACY(static_cast<X509_CRL_INFO_LEGACY*>(const_cast<void*>(list)), out);
}

void* NewSupportingStack() { return sk_X509_new_null(); }
void FreeSupportingStack(void* stack) { sk_X509_pop_free(static_cast<STACK_OF(X509)*>(stack), X509_free); }
void* DecodeSupportingStack(void*, const unsigned char** in, long length) {
  OwnedX509Stack stack;
  // OpenSSL's C code calls this function, so no exception may pass out of it. Null reports the
  // failure, and `*in` moves on only after a successful read.
  try {
    ReadX509Stack(UText(std::string_view(reinterpret_cast<const char*>(*in), static_cast<std::size_t>(length))), stack);
  } catch (const std::exception&) {
    return nullptr;
  }
  *in += length;
  return stack.release();
}
int EncodeSupportingStack(const void* value, unsigned char** out) {
  const auto* stack = static_cast<const STACK_OF(X509)*>(value);
  const std::size_t size = X509StackEncodedSize(stack);
  // OpenSSL calls first with a null `out` to learn the size, then with a buffer of that size. The
  // pointer must end just past the bytes written.
  if (out && *out) {
    MutableUText range(reinterpret_cast<char*>(*out), size);
    EncodeX509StackDER(range, stack);
    *out += size;
  }
  return static_cast<int>(size);
}

// OpenSSL keeps a pointer to the method, so each record lives for the process.
int RegisterMethod(X509V3_EXT_METHOD& method, int nid) {
  method.ext_nid = nid;
  if (X509V3_EXT_add(&method) == 0) throw RegisterX509ExtensionType_Failed();
  return nid;
}

X509V3_EXT_METHOD MethodWith(X509V3_EXT_NEW make, X509V3_EXT_FREE free, X509V3_EXT_D2I decode,
                             X509V3_EXT_I2D encode) {
  // The members not set here stay zero. With no ASN.1 item in the record, OpenSSL uses these four
  // callbacks.
  X509V3_EXT_METHOD method{};
  method.ext_new = make;
  method.ext_free = free;
  method.d2i = decode;
  method.i2d = encode;
  return method;
}

X509_EXTENSION* MakeExtension(int nid, void* value) {
  // The 0 marks the extension as not critical.
  X509_EXTENSION* extension = X509V3_EXT_i2d(nid, 0, value);
  if (!extension) throw MakeX509Extension_Failed();
  return extension;
}

// Consumes `extension`: it is freed whether or not the adding succeeds, so the caller must not use
// it afterwards.
void AppendExtension(X509_CRL* crl, X509_EXTENSION* extension) {
  try {
    AddCRLExtension(crl, extension);
  } catch (...) {
    X509_EXTENSION_free(extension);
    throw;
  }
  X509_EXTENSION_free(extension);
}

}  // namespace

bool IsSerialListed(const STACK_OF(X509_REVOKED) * revoked, const ASN1_INTEGER* serial) {
  if (!serial) return false;
  // A null stack counts as -1 entries, so the loop does not run and the answer is false.
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    if (entry && ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) == 0) return true;
  }
  return false;
}

int IndirectRevocationListNid() {
  static X509V3_EXT_METHOD method =
      MethodWith(NewIndirectList, FreeIndirectList, DecodeIndirectList, EncodeIndirectList);
  // The static's initialiser registers the method once, even when threads race. If it throws, the
  // next call tries again.
  static const int nid = RegisterMethod(method, TVKIndirectRevocationListObjectId());
  return nid;
}

X509_EXTENSION* MakeIndirectRevocationListExtension(X509_CRL_INFO_LEGACY* list) {
  return MakeExtension(IndirectRevocationListNid(), list);
}

void AddIndirectRevocationList(X509_CRL* crl, X509_CRL_INFO_LEGACY* list) {
  AppendExtension(crl, MakeIndirectRevocationListExtension(list));
}

void RemoveIndirectRevocationLists(X509_CRL* crl) { DeleteCRLExtensionsByNID(crl, IndirectRevocationListNid()); }

OwnedIndirectRevocationList GetIndirectRevocationList(const X509_CRL* crl, int& position) {
  if (!crl) throw GetTVKIndirectRevocationFailed();
  // `position` is the index of the extension found last. OpenSSL searches from the one after it
  // and writes back the new index, or -1 when there is none; starting at -1 therefore begins at
  // the first extension.
  auto* list = static_cast<X509_CRL_INFO_LEGACY*>(
      X509_CRL_get_ext_d2i(crl, IndirectRevocationListNid(), nullptr, &position));
  return OwnedIndirectRevocationList(list);
}

OwnedIndirectRevocationList FirstIndirectRevocationList(const X509_CRL* crl, int& position) {
  position = -1;
  return GetIndirectRevocationList(crl, position);
}

int CrlSupportingCertificatesNid() {
  static X509V3_EXT_METHOD method =
      MethodWith(NewSupportingStack, FreeSupportingStack, DecodeSupportingStack, EncodeSupportingStack);
  static const int nid = RegisterMethod(method, TVKCrlSupportingCertificatesObjectId());
  return nid;
}

X509_EXTENSION* MakeCrlSupportingCertificatesExtension(STACK_OF(X509) * certificates) {
  return MakeExtension(CrlSupportingCertificatesNid(), certificates);
}

void AddCrlSupportingCertificates(X509_CRL* crl, STACK_OF(X509) * certificates) {
  AppendExtension(crl, MakeCrlSupportingCertificatesExtension(certificates));
}

void RemoveCrlSupportingCertificates(X509_CRL* crl) { DeleteCRLExtensionsByNID(crl, CrlSupportingCertificatesNid()); }

OwnedX509Stack GetCRLSupportingCertificates(const X509_CRL* crl) {
  if (!crl) throw GetCRLSupportingCertificatesFailed();
  // Passing no position is what makes OpenSSL return null for a repeated extension instead of the
  // first one.
  auto* stack = static_cast<STACK_OF(X509)*>(X509_CRL_get_ext_d2i(crl, CrlSupportingCertificatesNid(), nullptr, nullptr));
  return OwnedX509Stack(stack);
}

void IndirectRevocationIndex::Add(X509_CRL* crl) {
  // Kept as a count, not an iterator, because push_back may reallocate the vector.
  const auto oldSize = static_cast<std::ptrdiff_t>(entries_.size());
  int position = -1;
  // Decoding stops at the first list that does not decode.
  for (auto list = FirstIndirectRevocationList(crl, position); list; list = GetIndirectRevocationList(crl, position)) {
    entries_.push_back(Entry{crl, std::move(list)});
    // Going on from a negative position would start again at the first extension.
    if (position < 0) break;
  }
  if (static_cast<std::ptrdiff_t>(entries_.size()) == oldSize) return;
  const auto byIssuer = [](const Entry& a, const Entry& b) { return X509_NAME_cmp(a.list->issuer, b.list->issuer) < 0; };
  // Only the new tail is sorted, then merged; both steps are stable. With issuers A, C stored and
  // C2 (equal to C), B added, the tail becomes B, C2 and the result A, B, C, C2.
  std::stable_sort(entries_.begin() + oldSize, entries_.end(), byIssuer);
  std::inplace_merge(entries_.begin(), entries_.begin() + oldSize, entries_.end(), byIssuer);
}

// Matches by pointer, not by content. Entries do not own their CRL, so they must go before the
// revocation set lets go of it.
void IndirectRevocationIndex::RemoveAllFor(const X509_CRL* crl) {
  std::erase_if(entries_, [crl](const Entry& entry) { return entry.crl == crl; });
}

bool IndirectRevocationIndex::IsRevoked(X509* certificate, IndirectRevocationPolicy& policy) const {
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  // The binary search relies on the order Add keeps, and must compare with the same X509_NAME_cmp.
  const auto first = std::partition_point(entries_.begin(), entries_.end(), [issuer](const Entry& entry) {
    return X509_NAME_cmp(entry.list->issuer, issuer) < 0;
  });
  for (auto entry = first; entry != entries_.end() && X509_NAME_cmp(entry->list->issuer, issuer) == 0; ++entry) {
    try {
      // The serial number is compared first, so the policy, which may verify a whole chain, runs
      // only for a match. A refusal or an exception moves on to the next entry; one honoured entry
      // is enough.
      if (IsSerialListed(entry->list->revoked, X509_get0_serialNumber(certificate)) &&
          policy.Applies(certificate, entry->crl))
        return true;
    } catch (const std::exception&) {
      // A policy that cannot decide does not honour the entry.
    }
  }
  return false;
}
