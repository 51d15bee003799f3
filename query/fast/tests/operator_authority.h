// The test deployment's action-site authority (a certificate authority under the built-in
// SHA-384 registrar of the sites test deployment), run as a CA by the openssl program: it signs
// the masthead whose verified chains the fast-question policy trusts, issues operators with the
// validity dates a test asks for, revokes them and writes its revocation list.
#pragma once

#include <string>
#include <vector>

#include "crypto/pkcs7_message_set.h"

namespace FastQueryTest {

struct OperatorOptions {
  // openssl ca's -startdate and -enddate (YYMMDDHHMMSSZ); empty: now and 30 days on.
  std::string startDate;
  std::string endDate;
  // Carries the client-certificate version mark 1.
  bool versionMark = false;
};

class OperatorAuthority {
 public:
  static OperatorAuthority& Instance();

  // name.pem and name.key in the sites test folder, issued by the authority.
  void Issue(const std::string& name, const std::string& commonName, const OperatorOptions& options = {});
  void Revoke(const std::string& name);
  // The authority's current revocation list, as openssl ca -gencrl writes it (PEM).
  std::string GenerateCRL(const std::string& file);

  // The verified signatures of a masthead the authority signed: what the agent trusts.
  const PKCS7MessageSet& MastheadTrust() const { return trust_; }
  // The same for a masthead signed by `signer` with `chain` carried, read by the masthead policy.
  static PKCS7MessageSet MastheadSignatures(const std::string& signer, const std::vector<std::string>& chain);

  // `content` signed by `signer` (openssl smime -sign -md sha256, detached), `chain` carried.
  static std::string Sign(const std::string& content, const std::string& signer,
                          const std::vector<std::string>& chain);

  OperatorAuthority(const OperatorAuthority&) = delete;
  OperatorAuthority& operator=(const OperatorAuthority&) = delete;

 private:
  OperatorAuthority();
  std::string Run(const std::string& command) const;

  std::string folder_;
  PKCS7MessageSet trust_;
};

// The dotted identifier of the client-certificate version extension.
std::string VersionMarkObjectId();

}  // namespace FastQueryTest
