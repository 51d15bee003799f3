// MastheadDerivedKeysEncryptor: a system-derived-key encryptor whose inputs come from the
// deployment's action-site masthead (its owner certificate's public key and two URL headers)
// instead of this installation, so a secret prepared centrally, before any agent exists, can
// be read by every agent of the deployment. Its strings begin with "+TVK+".
#pragma once

#include <string>

#include "crypto/client/system_derived_key_encryptor.h"
#include "platform/files/file_location.h"

// No chain of the masthead has the owner certificate as its authority.
struct NoOwnerCertificatePublicKey : DebuggableException {
  UText GetMessage() const override;
};
// The text does not begin with "+TVK+".
struct NotEncryptedWithMastheadDerivedKeys : DebuggableException {};

class MastheadDerivedKeysEncryptor : public SystemDerivedKeyEncryptor {
 public:
  // Parses and verifies the masthead; its failures pass on.
  explicit MastheadDerivedKeysEncryptor(UText mastheadText);

  std::string Encrypt(UText text) const override;
  std::string Decrypt(UText text) const override;

  // The common name the deployment's owner certificate carries.
  static UText OwnerCertificateName();

 private:
  struct Inputs {
    std::string registration;
    std::string ownerKey;
    std::string gather;
  };
  explicit MastheadDerivedKeysEncryptor(const Inputs& inputs);
  static Inputs ComputeInputs(UText mastheadText);
};

// The process-wide instance, made from the first masthead it is given (a failed making is
// tried again at the next call); the file is read at every call.
const MastheadDerivedKeysEncryptor& GetMastheadDerivedKeysEncryptor(const FileLocation& masthead);
