// The openssl program as the signer of the crypto tests' messages: a CA, signers it issued
// and a stranger, with detached signatures over a small content.
#pragma once

#include <string>

#include <openssl/pem.h>

#include "crypto/pkcs7.h"
#include "crypto/pkcs7_message_set.h"
#include "settings/hash_set.h"
#include "crypto/tests/crypto_test_support.h"
#include "testsupport/peer.h"

namespace CryptoTest {

// A CA, a signer it issued (serial 7), a stranger of the same name, and the content; made by
// the openssl program.
struct Material {
  TempFolder folder;
  std::string content;

  Material() {
    TestPeer::Run("cd '" + folder.Path() +
                  "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=Root -days 30 "
                  "-addext basicConstraints=critical,CA:true 2>/dev/null"
                  " && openssl req -newkey rsa:2048 -nodes -keyout s.key -out s.csr -subj /CN=Signer 2>/dev/null"
                  " && openssl x509 -req -in s.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -out s.pem 2>/dev/null"
                  " && openssl req -newkey rsa:2048 -nodes -keyout t.key -out t.csr -subj /CN=Second 2>/dev/null"
                  " && openssl x509 -req -in t.csr -CA ca.pem -CAkey ca.key -set_serial 8 -days 30 -out t.pem 2>/dev/null"
                  " && openssl req -x509 -newkey rsa:2048 -nodes -keyout x.key -out x.pem -subj /CN=Signer -days 30 2>/dev/null"
                  " && printf 'signed content\\r\\nsecond line\\r\\n' > content");
    content = ReadAll(folder.File("content"));
  }

  // A detached DER signature over the content; `extra` adds signers or options.
  std::string Sign(const std::string& tool, const char* digest, const char* signer = "s",
                   const std::string& extra = "") const {
    TestPeer::Run("cd '" + folder.Path() + "' && openssl " + tool + " -sign -binary -md " + digest + " -signer " +
                  signer + ".pem -inkey " + signer + ".key " + extra + " -in content -outform DER -out sig.der 2>/dev/null");
    return ReadAll(folder.File("sig.der"));
  }

  OwnedX509 Certificate(const char* name) const {
    const std::string pem = ReadAll(folder.File(name));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    return OwnedX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }

  OwnedKey Key(const char* name) const {
    const std::string pem = ReadAll(folder.File(name));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    return OwnedKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  }
};

inline OwnedPKCS7 Decode(const std::string& der) {
  OwnedBIO bio = NewMemoryBIO(UText(der));
  return ReadPKCS7(bio.get());
}

class TrustingPolicy : public PKCS7SignaturePolicy {
 public:
  explicit TrustingPolicy(X509* root) {
    SignaturePolicy::AddTrustedCertificate(*this, root);
    SetLenientVerifyCallback(*this);
  }
};

// "accepted" when `check` returns, else the refusal's message.
template <typename Check>
inline std::string Verdict(Check check) {
  try {
    check();
    return "accepted";
  } catch (const NoAuthorizedSignature& refused) {
    return std::string(refused.GetMessage().begin, refused.GetMessage().Length());
  }
}

// Runs one message through the set as the signed-message reader does, and names the outcome:
// "accepted", or the refusal's message.
inline std::string Outcome(PKCS7MessageSet& set, PKCS7* p7, const std::string& content, SignatureAcceptancePolicy& policy) {
  HashSet digests;
  IntSet algorithms;
  for (int nid : {NID_sha1, NID_sha256, NID_sha384}) algorithms.Insert(nid);
  digests.SetAlgorithms(algorithms);
  DataReceiver::ReceiveWhole(digests, UText(content));
  set.Clear();
  OwnedPKCS7 copy = DuplicatePKCS7(p7);
  set.AddMessage(copy);
  set.VerifyAll(digests);
  set.ApplyPolicy(policy);
  return Verdict([&] { set.RequireAuthorizedSignature(); });
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace CryptoTest
