/*
 * Verifies signed mastheads and returns their content. The functions at the end build the standard
 * policy and header maker, then pass them to the general parsers, which read the message with
 * MastheadMaker and open it through MastheadSignatureVerifier. The verifier delivers the claimed
 * headers first and checks the outermost layer second. Any refusal is an exception, so a returned
 * MastheadContent has passed the policy.
 */
#include "sites/masthead_reading.h"

#include "crypto/signed_message_reader.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "settings/guard_receiver.h"
#include "sites/masthead_signature_policy.h"

namespace {

// The verifier is a temporary that lives until Open returns, and Open calls it before it gives out
// the content.
MastheadContent Open(const UnverifiedMasthead& read, MastheadHeaderReceiver& headers, PKCS7MessageSet& set,
                     SignatureAcceptancePolicy& policy) {
  // Refused as the signed-message reader refuses any unsigned message.
  if (read.Layers().empty()) throw NotASignedMessage();
  return read.Open(MastheadSignatureVerifier(headers, set, policy));
}

}  // namespace

void VerifySignedLayer(const SignedLayer& layer, PKCS7MessageSet& set, SignatureAcceptancePolicy& policy) {
  // Signers left from an earlier masthead must not count for this one.
  set.Clear();
  IntSet algorithms;
  // Digests are computed for the algorithms the layer names, so a signature using another one
  // finds no digest here.
  for (std::int32_t nid : layer.micalg) algorithms.Insert(nid);
  HashSet digests;
  digests.SetAlgorithms(algorithms);
  DataReceiver::ReceiveWhole(digests, UText(layer.signedContent));

  SignatureMaker signature;
  signature.SetTarget(set);
  // The signature part is itself a message: lines become a message, and its body reaches the
  // signature maker, which fills the set.
  MessageMaker parts(signature);
  LineMaker lines(parts);
  DataReceiver::ReceiveWhole(lines, UText(layer.signature));

  // The order matters: the digests and signature blocks must be complete before they are compared,
  // and the policy judges the result of that comparison. The last call raises unless an authorised
  // signer remains, so a normal return means acceptance.
  set.VerifyAll(digests);
  set.ApplyPolicy(policy);
  set.RequireAuthorizedSignature();
}

void MastheadSignatureVerifier::Verify(const std::vector<SignedLayer>& layers, const MastheadContent& claimed) const {
  if (layers.empty()) throw NotASignedMessage();
  // The headers are still unproven at this point and stay in the receiver even if the next step
  // raises, so they count only once Verify returns.
  DeliverMastheadHeaders(claimed, *headers_);
  VerifySignedLayer(layers.front(), *set_, *policy_);
}

MastheadContent ParseMastheadFromData(UText message, MastheadHeaderReceiver& headers, PKCS7MessageSet& set,
                                      SignatureAcceptancePolicy& policy) {
  return Open(MastheadMaker::Read(message), headers, set, policy);
}

MastheadContent ParseMastheadFile(const FileLocation& file, MastheadHeaderReceiver& headers, PKCS7MessageSet& set,
                                  SignatureAcceptancePolicy& policy) {
  MastheadMaker reader;
  MessageMaker::ReadFrom(file, reader, 0);
  return Open(reader.Take(), headers, set, policy);
}

MastheadContent ParseMastheadHeaderSetFromText(UText text, MastheadHeaderReceiver& headers, MessageReceiver& body,
                                               PKCS7MessageSet& set, SignatureAcceptancePolicy& policy) {
  // Raises on refusal, so body sees nothing of a masthead that was not accepted. The text is then
  // read a second time from its first byte, envelopes included.
  MastheadContent content = ParseMastheadFromData(text, headers, set, policy);
  MessageMaker parts(body);
  LineMaker lines(parts);
  DataReceiver::ReceiveWhole(lines, text);
  return content;
}

namespace {

// Every masthead reader's acceptance: the built-in roots, every accepted kind.
template <typename Read>
MastheadContent ParseAccepted(MastheadHeaderSet& headers, Read read) {
  // A plain guard ignores the relevance clause, though its text is still recorded in the headers.
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  headerMaker.SetOutput(headers, 2);
  MastheadSignaturePolicy policy;
  // The policy and the header maker are given the same headers object: the maker fills it during
  // the read, before the policy is applied. The guard, maker and policy are locals and must
  // outlive the read, which therefore runs inside this call.
  return read(headerMaker, SignaturePolicy::AddTrustedRoots(policy, headers, MastheadKinds::kEveryMasthead));
}

}  // namespace

MastheadContent ParseAcceptedMasthead(UText message, MastheadHeaderSet& headers, PKCS7MessageSet& set) {
  return ParseAccepted(headers, [&](MastheadHeaderReceiver& receiver, SignatureAcceptancePolicy& accepting) {
    return ParseMastheadFromData(message, receiver, set, accepting);
  });
}

MastheadContent ParseAcceptedMasthead(UText message, MastheadHeaderSet& headers, MessageReceiver& body,
                                      PKCS7MessageSet& set) {
  // The lambda captures by reference, which holds because ParseAccepted runs it before returning.
  return ParseAccepted(headers, [&](MastheadHeaderReceiver& receiver, SignatureAcceptancePolicy& accepting) {
    return ParseMastheadHeaderSetFromText(message, receiver, body, set, accepting);
  });
}

MastheadContent ParseAcceptedMastheadFile(const FileLocation& file, MastheadHeaderSet& headers, PKCS7MessageSet& set) {
  return ParseAccepted(headers, [&](MastheadHeaderReceiver& receiver, SignatureAcceptancePolicy& accepting) {
    return ParseMastheadFile(file, receiver, set, accepting);
  });
}
