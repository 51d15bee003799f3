/*
 * Gathers detached signed messages, checks their signers against digests of the content, and lets
 * a policy accept the verified ones. Messages and extra certificates go in first, then VerifyAll
 * fills verified_, ApplyPolicy turns accepted records into chains_, and RequireAuthorizedSignature
 * judges the outcome. Exceptions from checking one signer are caught and passed to RecordFailure,
 * so the remaining signers are still tried. Verified records point into the messages and
 * certificate stacks held by the set.
 */
#include "crypto/pkcs7_message_set.h"

#include <algorithm>

#include <openssl/err.h>

#include "crypto/signing_digest_settings.h"
#include "platform/local_text.h"
#include "xml/mime/digest_names.h"

namespace {

// Registered on first use, once the start-up registrations (OpenSSLError and its verification
// failure among them) are in: a subclass registered before its base would lose to it.
void RegisterSignerFailures() {
  RegisterExceptionTypes<NoAuthorizedDigestAlgorithm, VerifyMultiSignaturesFailed,
                         DeserializePKCS7MultipleSignaturesAttributeFailed, CertificateRevoked>();
}

// Borrowed from the block, and meaningful only for signed data, since `d` is a union; AddMessage
// admits no other type.
STACK_OF(X509) * BlockCertificates(PKCS7* block) { return block->d.sign ? block->d.sign->cert : nullptr; }

}  // namespace

NoAuthorizedSignature::NoAuthorizedSignature() : detail_(std::make_shared<Detail>()) {}

NoAuthorizedSignature::NoAuthorizedSignature(std::unique_ptr<CaughtException> cause)
    : detail_(std::make_shared<Detail>()) {
  detail_->cause = std::move(cause);
}

// The text is the class name, followed by the cause's message in parentheses when there is one. It
// is built once and kept in detail_, which copies of the exception can share, and the returned
// range points into it.
UText NoAuthorizedSignature::GetMessage() const {
  if (!detail_->message) {
    std::string text = ClassName();
    if (detail_->cause) {
      const UText cause = detail_->cause->GetMessage();
      text += " (" + std::string(cause.begin, cause.Length()) + ")";
    }
    detail_->message = std::move(text);
  }
  return UText(std::string_view(*detail_->message));
}

const char* NoAuthorizedSignature::what() const noexcept {
  try {
    if (detail_->what.empty()) detail_->what = LocalText::UTF8ToLocal8Bit(GetMessage());
    // The pointer stays valid while detail_ lives. Building or converting the text can throw,
    // which noexcept forbids, so the handler falls back to the class name.
    return detail_->what.c_str();
  } catch (...) {
    return ClassName();
  }
}

PKCS7MessageSet::PKCS7MessageSet() = default;

PKCS7MessageSet::~PKCS7MessageSet() = default;

PKCS7MessageSet::PKCS7MessageSet(const PKCS7MessageSet& other) { CopyFrom(other); }

PKCS7MessageSet& PKCS7MessageSet::operator=(const PKCS7MessageSet& other) {
  if (this != &other) {
    Clear();
    // Clear leaves extra_ and lastFailure_ alone, and CopyFrom sets extra_ only when the other set
    // has one. Without this reset, old certificates would survive the assignment.
    extra_.reset();
    lastFailure_.reset();
    CopyFrom(other);
  }
  return *this;
}

// Needs messages_ and combined_ empty at the start: the duplicates are pushed in the other set's
// order, so equal indexes pair an original with its copy. The verified records are then re-pointed
// from the originals to those copies.
void PKCS7MessageSet::CopyFrom(const PKCS7MessageSet& other) {
  for (const auto& block : other.messages_) messages_.push_back(DuplicatePKCS7(block.get()));
  if (other.extra_) extra_ = DuplicateX509Stack(other.extra_.get());
  for (const auto& stack : other.combined_) combined_.push_back(DuplicateX509Stack(stack.get()));
  for (const auto& chain : other.chains_) chains_.push_back(DuplicateX509Stack(chain.get()));

  for (const PKCS7SignerRecord& record : other.verified_) {
    PKCS7SignerRecord copy{record.certificate, nullptr, nullptr};
    for (std::size_t b = 0; b < other.messages_.size() && !copy.signerInfo; ++b) {
      STACK_OF(PKCS7_SIGNER_INFO)* source = PKCS7_get_signer_info(other.messages_[b].get());
      const int at = sk_PKCS7_SIGNER_INFO_find(source, record.signerInfo);
      // The signer info belongs to another block, so the search goes on.
      if (at < 0) continue;
      copy.signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(messages_[b].get()), at);
      if (record.candidates == BlockCertificates(other.messages_[b].get()))
        copy.candidates = BlockCertificates(messages_[b].get());
    }
    if (record.candidates && record.candidates == other.extra_.get()) copy.candidates = extra_.get();
    for (std::size_t s = 0; s < other.combined_.size(); ++s)
      if (record.candidates == other.combined_[s].get()) copy.candidates = combined_[s].get();
    // A record whose signer info or candidates found no counterpart is dropped, as it would
    // otherwise point into the other set.
    if (copy.candidates && copy.signerInfo) verified_.push_back(copy);
  }
}

void PKCS7MessageSet::AddCertificates(const STACK_OF(X509) * certificates) {
  // Covers a null stack (-1) as well as an empty one, so extra_ stays null until there is a
  // certificate to hold.
  if (sk_X509_num(certificates) <= 0) return;
  if (extra_)
    X509Stack::PushAll(extra_.get(), certificates);
  else
    extra_ = DuplicateX509Stack(certificates);
}

void PKCS7MessageSet::ReleaseExtraCertificates() { extra_.reset(); }

void PKCS7MessageSet::Clear() {
  messages_.clear();
  combined_.clear();
  chains_.clear();
  verified_.clear();
}

void PKCS7MessageSet::AddMessage(OwnedPKCS7& p7) {
  // The call below nulls `raw` when it takes the message and leaves it alone when it refuses, so
  // the reset either empties `p7` or gives the message back to the caller.
  PKCS7* raw = p7.release();
  AddMessage(raw);
  p7.reset(raw);
}

void PKCS7MessageSet::AddMessage(PKCS7*& p7) {
  // Null, a type other than signed data, or content embedded in the message is refused silently,
  // and the caller keeps ownership.
  if (!p7 || OBJ_obj2nid(p7->type) != NID_pkcs7_signed ||
      PKCS7_ctrl(p7, PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr) == 0)
    return;
  // The lists a block carries join the process-wide set at once, whatever becomes of the
  // message: a list revoking the message's own signer keeps revoking it for later messages.
  if (sk_X509_CRL_num(p7->d.sign ? p7->d.sign->crl : nullptr) > 0) {
    // A duplicate, so that adding the extra certificates does not alter the block's own list.
    OwnedX509Stack issuers = DuplicateX509Stack(BlockCertificates(p7));
    X509Stack::PushAll(issuers.get(), extra_.get());
    CertificateRevocationSet::AddCRLsOfSignedData(p7, issuers.get(), CertificateRevocationSet::Instance());
  }
  messages_.emplace_back(p7);
  p7 = nullptr;
}

STACK_OF(X509) * PKCS7MessageSet::CandidatesOf(PKCS7* block) {
  STACK_OF(X509)* own = BlockCertificates(block);
  if (!own) return extra_.get();
  if (!extra_) return own;
  // Verified records keep a pointer to the joined stack, so combined_ owns it beyond this call.
  // Growth of combined_ moves the owners, not the stacks.
  combined_.push_back(X509Stack::Concat(own, extra_.get()));
  return combined_.back().get();
}

void PKCS7MessageSet::VerifyAll(const HashSet& digests) {
  // Records of an earlier run go first, so verifying again does not list a signer twice.
  verified_.clear();
  for (const auto& block : messages_) VerifyMessage(block.get(), digests);
}

void PKCS7MessageSet::VerifyMessage(PKCS7* block, const HashSet& digests) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(block);
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
    if (!signer) continue;
    STACK_OF(X509)* candidates = CandidatesOf(block);
    // The search does not stop at the first match, so a certificate present twice among the
    // candidates can give two records for one signer.
    for (int c = 0; c < sk_X509_num(candidates); ++c) {
      X509* candidate = sk_X509_value(candidates, c);
      if (candidate && PKCS7SignerInfo::MatchesCertificate(signer, candidate))
        VerifySigner(block, signer, candidate, candidates, digests);
    }
  }
}

void PKCS7MessageSet::VerifySigner(PKCS7* block, PKCS7_SIGNER_INFO* signer, X509* certificate,
                                   STACK_OF(X509) * candidates, const HashSet& digests) {
  if (!block || OBJ_obj2nid(block->type) != NID_pkcs7_signed || !signer || !certificate) return;
  const int nid = signer->digest_alg ? OBJ_obj2nid(signer->digest_alg->algorithm) : NID_undef;
  OpenSSLHashReceiver* receiver = nid == NID_undef ? nullptr : digests.Find(nid);
  // Skipped without recording a failure: if this is the only signer and no failure is held,
  // RequireAuthorizedSignature ends in NoVerifiedSignature.
  if (!receiver || !receiver->DigestBIO()) return;  // a digest the content was not hashed with
  RegisterSignerFailures();
  try {
    const char* name = DigestAlgorithmShortName(nid);
    // The setting is consulted before the signature is checked, so a refused digest never yields a
    // verified record, even if the signature would match.
    if (!TheSigningDigestSettings().AllowsSignatureDigest(UText(name))) {
      NoAuthorizedDigestAlgorithm refused(std::string("Digest Algorithm \"") + name + "\" not allowed or invalid");
      RecordFailure(std::make_unique<CaughtExceptionOfType<NoAuthorizedDigestAlgorithm>>(refused));
      return;
    }
    // OpenSSL finishes a copy of the digest state, so the same receiver can serve further signers.
    PKCS7SignatureVerify(receiver->DigestBIO(), block, signer, certificate);
    VerifyMultipleSignatures(PKCS7_get_signer_info(block), signer, IntSet::FromTwo(NID_sha256, NID_sha384),
                             candidates);
    // Added last: a throw from either check above keeps the signer out of verified_.
    verified_.push_back(PKCS7SignerRecord{certificate, candidates, signer});
  } catch (...) {
    RecordFailure(CaptureCurrentException());
  }
  // Errors left in the queue would join the text of a later, unrelated OpenSSL failure.
  ERR_clear_error();
}

void PKCS7MessageSet::ApplyPolicy(SignatureAcceptancePolicy& policy) {
  auto* pkcs7Policy = dynamic_cast<PKCS7SignaturePolicy*>(&policy);
  // A policy of another kind is ignored, and chains_ stays as it was.
  if (!pkcs7Policy) return;
  RegisterSignerFailures();
  chains_.clear();
  for (const PKCS7SignerRecord& record : verified_) {
    try {
      OwnedX509Stack chain = VerifySignedWithRevocationCheck(*pkcs7Policy, record);
      // A null chain is not kept, and no failure is recorded for it.
      if (chain) chains_.push_back(std::move(chain));
    } catch (...) {
      RecordFailure(CaptureCurrentException());
    }
  }
}

void PKCS7MessageSet::RequireAuthorizedSignature() {
  // One accepted chain is enough, whatever happened to the other signers.
  if (!verified_.empty() && !chains_.empty()) return;
  // Reached with a verified signer that gained no chain, or with no verified signer but a recorded
  // failure. The cause may be null, which leaves the class name alone as the message; otherwise it
  // moves into the exception and is no longer held here.
  if (!verified_.empty() || lastFailure_) throw NoAuthorizedSignature(std::move(lastFailure_));
  throw NoVerifiedSignature();
}
