// The verification state of one signed message: its detached PKCS#7 SignedData blocks, the
// signers whose signatures verified against the digests of the signed content, and the
// chains a signature policy authorised. The message is accepted only with at least one
// authorised signer; failures of single signers are kept and reported as the cause.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/certificate_revocation_set.h"
#include "crypto/multiple_signatures.h"
#include "crypto/pkcs7.h"
#include "crypto/signature_policy.h"
#include "platform/exceptions/exception_pl.h"

#include "settings/hash_set.h"

// No signer was authorised; carries the failure that made the last candidate unacceptable.
class NoAuthorizedSignature : public DebuggableException {
 public:
  NoAuthorizedSignature();
  explicit NoAuthorizedSignature(std::unique_ptr<CaughtException> cause);
  // The class name, then " (" the cause's message ")" when there is a cause.
  UText GetMessage() const override;
  const char* what() const noexcept override;
  const CaughtException* Cause() const { return detail_->cause.get(); }

 protected:
  virtual const char* ClassName() const { return "NoAuthorizedSignature"; }

 private:
  struct Detail {
    std::shared_ptr<CaughtException> cause;
    std::optional<std::string> message;
    std::string what;
  };
  std::shared_ptr<Detail> detail_;
};

class NoVerifiedSignature : public NoAuthorizedSignature {
 protected:
  const char* ClassName() const override { return "NoVerifiedSignature"; }
};

class NotASignedMessage : public NoVerifiedSignature {
 protected:
  const char* ClassName() const override { return "NotASignedMessage"; }
};

// Recorded (never thrown by the check itself) for a signer whose digest is not allowed.
class NoAuthorizedDigestAlgorithm : public DebuggableException {
 public:
  explicit NoAuthorizedDigestAlgorithm(std::string message) : message_(std::move(message)) {}
  UText GetMessage() const override { return UText(std::string_view(message_)); }

 private:
  std::string message_;
};

class PKCS7MessageSet {
 public:
  PKCS7MessageSet();
  PKCS7MessageSet(const PKCS7MessageSet& other);
  PKCS7MessageSet& operator=(const PKCS7MessageSet& other);
  ~PKCS7MessageSet();

  // Certificates to search for signers besides those of each block.
  void AddCertificates(const STACK_OF(X509) * certificates);
  void ReleaseExtraCertificates();
  // Starts a new message; keeps the extra certificates and the last failure.
  void Clear();
  // Keeps (and takes, clearing `p7`) a detached SignedData block; ignores anything else. The
  // block's revocation lists join the process-wide set.
  void AddMessage(PKCS7*& p7);
  void AddMessage(OwnedPKCS7& p7);
  // Checks every signer of every block against the content digests.
  void VerifyAll(const HashSet& digests);
  void ApplyPolicy(SignatureAcceptancePolicy& policy);
  // NoAuthorizedSignature or NoVerifiedSignature unless a signer was authorised.
  void RequireAuthorizedSignature();

  std::size_t MessageCount() const { return messages_.size(); }
  std::size_t VerifiedSignerCount() const { return verified_.size(); }
  std::size_t AuthorizedChainCount() const { return chains_.size(); }
  STACK_OF(X509) * AuthorizedChain(std::size_t index) const { return chains_.at(index).get(); }
  const CaughtException* LastFailure() const { return lastFailure_.get(); }
  // A failure that leaves the message without one of its signatures (one that cannot be read).
  void RecordFailure(std::unique_ptr<CaughtException> failure) { lastFailure_ = std::move(failure); }

 private:
  void VerifyMessage(PKCS7* block, const HashSet& digests);
  void VerifySigner(PKCS7* block, PKCS7_SIGNER_INFO* signer, X509* certificate, STACK_OF(X509) * candidates,
                    const HashSet& digests);
  STACK_OF(X509) * CandidatesOf(PKCS7* block);
  void CopyFrom(const PKCS7MessageSet& other);

  std::vector<OwnedPKCS7> messages_;
  OwnedX509Stack extra_;
  std::vector<OwnedX509Stack> combined_;
  std::vector<PKCS7SignerRecord> verified_;
  std::vector<OwnedX509Stack> chains_;
  std::unique_ptr<CaughtException> lastFailure_;
};
