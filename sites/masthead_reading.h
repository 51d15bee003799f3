// Reading a signed masthead. The masthead reader peels the envelopes and keeps the content shut;
// the verifier here checks the outermost signature (which covers everything inside it) with a
// message set and a signature policy, and only then is the content handed out. The policy
// compares the signer with the masthead's headers, so they reach the header receiver first.
#pragma once

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "data/streams/message_receiver.h"
#include "platform/files/file_location.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "xml/mime/masthead_maker.h"

// Checks one multipart/signed layer: the digests of its signed content (for the algorithms its
// micalg names), every detached PKCS#7 block of its signature part, then the policy.
// NoAuthorizedSignature or NoVerifiedSignature unless a signer is verified and authorised.
void VerifySignedLayer(const SignedLayer& layer, PKCS7MessageSet& set, SignatureAcceptancePolicy& policy);

class MastheadSignatureVerifier : public MastheadVerifier {
 public:
  MastheadSignatureVerifier(MastheadHeaderReceiver& headers, PKCS7MessageSet& set, SignatureAcceptancePolicy& policy)
      : headers_(&headers), set_(&set), policy_(&policy) {}
  // NotASignedMessage without layers.
  void Verify(const std::vector<SignedLayer>& layers, const MastheadContent& claimed) const override;

 private:
  MastheadHeaderReceiver* headers_;
  PKCS7MessageSet* set_;
  SignatureAcceptancePolicy* policy_;
};

// Reads and verifies one masthead: its headers go to `headers`, its verified signers stay in
// `set`; returns the content. The readers' failures (NotAMasthead, InvalidMIMEData, the file
// layer's, ParsingFailure of a header value) and the set's refusal propagate.
MastheadContent ParseMastheadFromData(UText message, MastheadHeaderReceiver& headers, PKCS7MessageSet& set,
                                      SignatureAcceptancePolicy& policy);
MastheadContent ParseMastheadFile(const FileLocation& file, MastheadHeaderReceiver& headers, PKCS7MessageSet& set,
                                  SignatureAcceptancePolicy& policy);
// The same for a masthead held in memory; once it is accepted, `body` reads the whole text as a
// message, so the offsets it records are the text's own.
MastheadContent ParseMastheadHeaderSetFromText(UText text, MastheadHeaderReceiver& headers, MessageReceiver& body,
                                               PKCS7MessageSet& set, SignatureAcceptancePolicy& policy);
// The masthead as every masthead reader accepts it (built-in roots, every accepted kind): its
// headers fill `headers`, the verified signers' chains stay in `set`.
MastheadContent ParseAcceptedMasthead(UText message, MastheadHeaderSet& headers, PKCS7MessageSet& set);
MastheadContent ParseAcceptedMasthead(UText message, MastheadHeaderSet& headers, MessageReceiver& body,
                                      PKCS7MessageSet& set);
MastheadContent ParseAcceptedMastheadFile(const FileLocation& file, MastheadHeaderSet& headers, PKCS7MessageSet& set);
