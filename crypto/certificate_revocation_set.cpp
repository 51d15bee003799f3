/*
 * Keeps revocation lists in one owning stack, crls_, with three views over it: keyed_, sorted by
 * authority key id, unkeyed_ for lists without such an id, and the indirect index. AddCRL
 * authenticates an incoming list, retires the older ones it replaces and stores a copy;
 * LoadFromBytes rebuilds everything from an encoded stack. Queries narrow the candidates by key id
 * and then check signatures, so the id only saves work and never decides alone. The views must
 * change together with the stack, under lock_, which is reentrant because public methods call each
 * other while holding it.
 */
#include "crypto/certificate_revocation_set.h"

#include <algorithm>

#include "crypto/keys.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/pkcs7.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

bool Verifies(X509* certificate, X509_CRL* crl) {
  OwnedKey key(X509_get_pubkey(certificate));
  return VerifyCRL(crl, key.get());
}

// ASN1_OCTET_STRING_cmp compares lengths before bytes, so the one-byte id FF sorts before the
// two-byte id 01 02. Sorting and searching must share this order.
bool KeyIdLess(const ASN1_OCTET_STRING* a, const ASN1_OCTET_STRING* b) { return ASN1_OCTET_STRING_cmp(a, b) < 0; }

// An authority extension may name its issuer without a key id. Such a list is treated as having no
// authority and goes to unkeyed_.
OwnedAuthorityKeyID KeyedAuthority(const X509_CRL* crl) {
  OwnedAuthorityKeyID authority = CRLAuthorityKeyID(crl);
  if (authority && !authority->keyid) authority.reset();
  return authority;
}

// A certificate that may have issued a CRL whose authority key is `keyId`.
bool MayHaveIssued(X509* certificate, const ASN1_OCTET_STRING* keyId) {
  if (!keyId) return true;
  // Purpose -1 checks no purpose; the call makes the library parse and cache the extensions, among
  // them the key id read next.
  X509_check_purpose(certificate, -1, 0);
  const ASN1_OCTET_STRING* subjectKeyId = X509_get0_subject_key_id(certificate);
  // A certificate without a key id cannot be ruled out here, so the signature check decides.
  return !subjectKeyId || ASN1_OCTET_STRING_cmp(subjectKeyId, keyId) == 0;
}

// The cheap key id test runs before the signature check. The result is borrowed from the stack; a
// null stack counts as having no entries and gives null.
X509* FirstVerifying(const STACK_OF(X509) * certificates, X509_CRL* crl, const ASN1_OCTET_STRING* keyId) {
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* certificate = sk_X509_value(certificates, i);
    if (certificate && MayHaveIssued(certificate, keyId) && Verifies(certificate, crl)) return certificate;
  }
  return nullptr;
}

}  // namespace

CertificateRevocationSet& CertificateRevocationSet::Instance() {
  // Must come before the static below, whose constructor already allocates an OpenSSL stack.
  RequireOpenSSLInitialized();
  static CertificateRevocationSet set;
  return set;
}

CertificateRevocationSet::CertificateRevocationSet() : crls_(NewX509CRLStack()) {}

CertificateRevocationSet::~CertificateRevocationSet() = default;

// The caller holds lock_. The entries of keyed_ and unkeyed_ point into crls_, so they go before
// the stack that owns their lists.
void CertificateRevocationSet::ClearLocked() {
  indirect_.Clear();
  keyed_.clear();
  unkeyed_.clear();
  crls_ = NewX509CRLStack();
}

void CertificateRevocationSet::Clear() {
  ReentrantMutexGuard hold(lock_);
  ClearLocked();
}

void CertificateRevocationSet::LoadFromBytes(UText bytes) {
  ReentrantMutexGuard hold(lock_);
  // The old content goes first: empty input leaves an empty set, and so does a decoding that
  // throws.
  ClearLocked();
  if (bytes.Length() == 0) return;
  OwnedX509CRLStack decoded;
  ReadX509CRLStack(bytes, decoded);
  crls_ = std::move(decoded);
  const int count = sk_X509_CRL_num(crls_.get());
  keyed_.reserve(count);
  unkeyed_.reserve(count);
  for (int i = 0; i < count; ++i) {
    X509_CRL* crl = sk_X509_CRL_value(crls_.get(), i);
    OwnedAuthorityKeyID authority = KeyedAuthority(crl);
    (authority ? keyed_ : unkeyed_).push_back(Held{crl, std::move(authority)});
    indirect_.Add(crl);
  }
  // KeyedRange searches by halving and depends on this order, which also puts lists with the same
  // key id side by side.
  std::sort(keyed_.begin(), keyed_.end(), [](const Held& a, const Held& b) { return KeyIdLess(a.KeyId(), b.KeyId()); });
}

std::pair<CertificateRevocationSet::HeldList::iterator, CertificateRevocationSet::HeldList::iterator>
CertificateRevocationSet::KeyedRange(const ASN1_OCTET_STRING* keyId) {
  if (!keyId) return {keyed_.begin(), keyed_.end()};
  // Two binary searches bound the equal ids: with ids A, B, B, C and key B the range covers
  // positions 1 and 2. An id that is not held gives an empty range at the place where it would be
  // inserted.
  const auto first = std::partition_point(keyed_.begin(), keyed_.end(),
                                          [keyId](const Held& held) { return KeyIdLess(held.KeyId(), keyId); });
  const auto last = std::partition_point(first, keyed_.end(),
                                         [keyId](const Held& held) { return !KeyIdLess(keyId, held.KeyId()); });
  return {first, last};
}

// The index drops its entries while the list is still in crls_. The final erase invalidates
// iterators into `list`, so callers must ask for their range again.
void CertificateRevocationSet::Retire(HeldList& list, HeldList::iterator first, HeldList::iterator last) {
  for (auto held = first; held != last; ++held) {
    try {
      indirect_.RemoveAllFor(held->crl);
      held->authority.reset();
      X509CRLStack::Remove(crls_.get(), held->crl);
    } catch (const std::exception&) {
      // One list that cannot be taken out keeps the others from staying.
    }
  }
  list.erase(first, last);
}

void CertificateRevocationSet::AddCRL(X509_CRL* crl, const STACK_OF(X509) * candidates) {
  ReentrantMutexGuard hold(lock_);
  OwnedAuthorityKeyID authority = KeyedAuthority(crl);
  const ASN1_OCTET_STRING* keyId = authority ? authority->keyid : nullptr;

  // The issuer found below may be borrowed from this stack, so the stack has to live until the
  // last signature check in this method.
  OwnedX509Stack supporting = GetCRLSupportingCertificates(crl);
  X509* issuer = FirstVerifying(supporting.get(), crl, keyId);
  if (!issuer) issuer = FirstVerifying(candidates, crl, keyId);
  if (!issuer) return;

  // A newer date alone is not enough: the issuer that verified the incoming list must also verify
  // the held one, or one issuer's list could push out another's.
  const auto superseded = [&](const Held& held) {
    return Verifies(issuer, held.crl) && X509CRL::IsNewerThan(crl, held.crl);
  };
  {
    auto [first, last] = KeyedRange(keyId);
    // Stable, because without a key id the range is the whole of keyed_ and the entries that stay
    // must remain sorted. unkeyed_ has no order to keep, so a plain partition does there.
    const auto moved = std::stable_partition(first, last, [&](const Held& held) { return !superseded(held); });
    Retire(keyed_, moved, last);
  }
  {
    const auto moved = std::partition(unkeyed_.begin(), unkeyed_.end(), [&](const Held& held) { return !superseded(held); });
    Retire(unkeyed_, moved, unkeyed_.end());
  }

  // Lists of this issuer that the incoming one is newer than are gone by now, so one that remains
  // in these ranges is at least as recent. The incoming list is then dropped, which also keeps out
  // a repeat with no newer date.
  const auto stillCurrent = [&](const Held& held) {
    return Verifies(issuer, held.crl) && !X509CRL::IsNewerThan(crl, held.crl);
  };
  auto [first, last] = KeyedRange(keyId);
  if (std::any_of(first, last, stillCurrent) || std::any_of(unkeyed_.begin(), unkeyed_.end(), stillCurrent)) return;

  OwnedX509CRL copy = DuplicateX509CRL(crl);
  X509_CRL* added = copy.get();
  X509CRLStack::Push(crls_.get(), copy);
  if (authority) {
    // Inserting behind the equal ids keeps keyed_ sorted: adding B to A, B, C puts it at position
    // 2.
    const auto end = KeyedRange(keyId).second;
    keyed_.insert(end, Held{added, std::move(authority)});
  } else {
    unkeyed_.push_back(Held{added, nullptr});
  }
  indirect_.Add(added);
}

void CertificateRevocationSet::AddCRLsOfSignedData(PKCS7* p7, const STACK_OF(X509) * candidates,
                                                   CertificateRevocationSet& set) {
  // The lists are borrowed from the message, and AddCRL stores copies. A message without lists has
  // a null stack, whose count of -1 skips the loop.
  STACK_OF(X509_CRL)* crls = PKCS7SignedContent(p7)->crl;
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) set.AddCRL(sk_X509_CRL_value(crls, i), candidates);
}

bool CertificateRevocationSet::IsRevoked(X509* certificate, X509* issuer) {
  ReentrantMutexGuard hold(lock_);
  X509_check_purpose(certificate, -1, 0);
  X509_check_purpose(issuer, -1, 0);
  // The issuer's own key id is preferred, then the one the certificate names for its issuer. With
  // neither, KeyedRange returns all keyed lists, so a missing id widens the search.
  const ASN1_OCTET_STRING* key = X509_get0_subject_key_id(issuer);
  if (!key) key = X509_get0_authority_key_id(certificate);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  // A listed serial revokes even under a critical extension: a list meant to revoke is
  // never read as revoking nothing.
  const auto revokes = [&](const Held& held) {
    // The serial lookup is cheaper than a signature check and runs first. A hit counts only when
    // this issuer's key verifies the list, since serial numbers are unique only per issuer.
    return IsSerialListed(X509_CRL_get_REVOKED(held.crl), serial) && Verifies(issuer, held.crl);
  };
  auto [first, last] = KeyedRange(key);
  return std::any_of(first, last, revokes) || std::any_of(unkeyed_.begin(), unkeyed_.end(), revokes);
}

bool CertificateRevocationSet::IsIndirectlyRevoked(X509* certificate, IndirectRevocationPolicy& policy) {
  ReentrantMutexGuard hold(lock_);
  return indirect_.IsRevoked(certificate, policy);
}

bool CertificateRevocationSet::AnyRevokedInChain(const STACK_OF(X509) * chain) {
  // A chain of three asks about the pairs (0, 1) and (1, 2); a chain of one or none asks nothing
  // and gives false.
  for (int i = 1; i < sk_X509_num(chain); ++i)
    if (IsRevoked(sk_X509_value(chain, i - 1), sk_X509_value(chain, i))) return true;
  return false;
}

bool CertificateRevocationSet::AnyIndirectlyRevoked(const STACK_OF(X509) * certificates,
                                                    IndirectRevocationPolicy& policy) {
  for (int i = 0; i < sk_X509_num(certificates); ++i)
    if (IsIndirectlyRevoked(sk_X509_value(certificates, i), policy)) return true;
  return false;
}

void CertificateRevocationSet::RequireNotRevoked(X509* certificate, X509* issuer) {
  RegisterExceptionType<CertificateRevoked>();
  if (IsRevoked(certificate, issuer)) throw CertificateRevoked();
}

void CertificateRevocationSet::RequireChainNotRevoked(const STACK_OF(X509) * chain) {
  RegisterExceptionType<CertificateRevoked>();
  if (AnyRevokedInChain(chain)) throw CertificateRevoked();
}

void CertificateRevocationSet::RequireNotIndirectlyRevoked(X509* certificate, IndirectRevocationPolicy& policy) {
  RegisterExceptionTypes<CertificateRevoked, CertificateIndirectlyRevoked>();
  // The type derives from CertificateRevoked, so a handler for direct revocation catches this one
  // too.
  if (IsIndirectlyRevoked(certificate, policy)) throw CertificateIndirectlyRevoked();
}

void CertificateRevocationSet::RequireChainNotIndirectlyRevoked(const STACK_OF(X509) * certificates,
                                                                IndirectRevocationPolicy& policy) {
  RegisterExceptionTypes<CertificateRevoked, CertificateIndirectlyRevoked>();
  if (AnyIndirectlyRevoked(certificates, policy)) throw CertificateIndirectlyRevoked();
}

bool CertificateRevocationSet::IsEmpty() const {
  ReentrantMutexGuard hold(lock_);
  return keyed_.empty() && unkeyed_.empty();
}

std::size_t CertificateRevocationSet::EncodedSize() const {
  ReentrantMutexGuard hold(lock_);
  return X509CRLStackEncodedSize(crls_.get());
}

void CertificateRevocationSet::WriteTo(MutableUText& range) {
  ReentrantMutexGuard hold(lock_);
  EncodeX509CRLStackDER(range, crls_.get());
}

std::string CertificateRevocationSet::EncodedBytes() const {
  ReentrantMutexGuard hold(lock_);
  return X509CRLStackToString(crls_.get());
}

OwnedX509CRLStack CertificateRevocationSet::CopyCRLs() const {
  ReentrantMutexGuard hold(lock_);
  return DuplicateX509CRLStack(crls_.get());
}

OwnedX509CRL CertificateRevocationSet::NewestCRLVerifiedBy(X509* certificate) {
  ReentrantMutexGuard hold(lock_);
  X509_check_purpose(certificate, -1, 0);
  X509_CRL* newest = nullptr;
  const auto consider = [&](const Held& held) {
    // Keeps a running maximum: lists from January, March and February leave March. On a tie the
    // one seen first stays, and keyed lists are seen before unkeyed ones.
    if (Verifies(certificate, held.crl) && (!newest || X509CRL::IsNewerThan(held.crl, newest))) newest = held.crl;
  };
  auto [first, last] = KeyedRange(X509_get0_subject_key_id(certificate));
  std::for_each(first, last, consider);
  std::for_each(unkeyed_.begin(), unkeyed_.end(), consider);
  // A copy, because the held list may be retired as soon as the lock is released.
  return newest ? DuplicateX509CRL(newest) : OwnedX509CRL();
}

void CertificateRevocationSet::SaveToFile(StoredRow row, const FileLocation& location, CertificateRevocationSet& set) {
  std::string image;
  {
    // Size and bytes from the same content.
    ReentrantMutexGuard hold(set.lock_);
    // Returning here leaves a store file from an earlier run untouched. The lock covers only the
    // encoding, not the file write below.
    if (set.IsEmpty() || set.EncodedSize() == 0) return;
    image = set.EncodedBytes();
  }
  // Written beside it and renamed over, by its row's rules.
  StoredDoor::Replace(row, location, UText(image));
}

void CertificateRevocationSet::LoadFromFile(StoredRow row, const FileLocation& location, CertificateRevocationSet& set) {
  FileStatus status;
  if (FileStatus::LStat(status, location) != 0 || status.kind == FileStatus::Absent) return;
  const auto size = static_cast<std::uint64_t>(status.link.st_size);
  // Refuses sizes of 4 GiB and up before allocating: 4294967295 passes, 4294967296 throws.
  if (size >> 32) throw RevocationStoreTooLarge();
  std::string bytes(size, '\0');
  UnixPlatform::FileReadingPath file;
  StoredDoor::OpenExisting(row, location, file);
  FileReader reader(file, 0);
  reader.ReadExactly(MutableUText(bytes.data(), bytes.data() + bytes.size()));
  set.LoadFromBytes(UText(bytes));
}
