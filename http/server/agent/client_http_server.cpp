#include "http/server/agent/client_http_server.h"

#include "crypto/certificate_revocation_set.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/tls_peer_verification.h"
#include "settings/guard_receiver.h"
#include "sites/certificate_labels.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"

namespace {

void AddAnchor(X509_STORE* store, STACK_OF(X509) * extra, X509* certificate) {
  // A chain shorter than three gives what it has.
  if (!certificate) return;
  X509Store::AddIfAbsent(store, certificate);
  X509Stack::Push(extra, certificate);
}

}  // namespace

ClientHttpServer::ClientHttpServer(const FileLocation& masthead, const HTTPServerConfig& parameters, Event& stop,
                                   X509* customRoot, ListeningSockets* listeners)
    : HTTPServer(parameters, routes, stop, listeners), store_(NewX509Store()), extra_(NewX509Stack()) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet headers;
  maker.SetOutput(headers, 2);
  MastheadSignaturePolicy policy;
  PKCS7MessageSet signatures;
  ParseMastheadFile(masthead, maker, signatures,
                    SignaturePolicy::AddTrustedRoots(policy, headers,
                                                     MastheadKinds::kActionSite | MastheadKinds::kActionSiteAlternate));
  for (std::size_t i = 0; i < signatures.AuthorizedChainCount(); ++i) {
    const STACK_OF(X509)* chain = signatures.AuthorizedChain(i);
    AddAnchor(store_.get(), extra_.get(), CertificateChain::Last(chain));
    AddAnchor(store_.get(), extra_.get(), CertificateChain::SecondFromEnd(chain));
    AddAnchor(store_.get(), extra_.get(), CertificateChain::ThirdFromEnd(chain));
  }
  if (customRoot) X509Store::AddIfAbsent(store_.get(), customRoot);
  X509_STORE_set_verify_cb(store_.get(), AgentVerifyCallback);
}

ConnectionVerdict ClientHttpServer::AuthorizeConnection(HTTPRequestParameters& request, HTTPRequestHandler*) {
  ConnectionSocket& connection = request.socket;
  if (!connection.Session()) return ConnectionVerdict::NotTLS;
  switch (static_cast<PeerAuthorization>(connection.AuthorizationState())) {
    case PeerAuthorization::Undecided:
      break;
    case PeerAuthorization::Accepted:
      return ConnectionVerdict::Accepted;
    default:
      return ConnectionVerdict::Rejected;
  }
  const bool passed = VerifyPeer(connection);
  connection.SetAuthorizationState(
      static_cast<std::int32_t>(passed ? PeerAuthorization::Accepted : PeerAuthorization::Rejected));
  return passed ? ConnectionVerdict::Accepted : ConnectionVerdict::Rejected;
}

bool ClientHttpServer::VerifyPeer(const ConnectionSocket& connection) {
  const OwnedX509 peer(connection.PeerCertificate());
  if (!peer) return false;
  if (!CertificateRevocationSet::Instance().IsEmpty() && IsComputerCertificateRevoked(peer.get(), store_.get()))
    return false;
  const OwnedX509Stack untrusted = X509Stack::Concat(extra_.get(), connection.PeerCertificateChain());
  OwnedX509StoreContext context;
  InitX509StoreContext(context, store_.get(), peer.get(), untrusted.get());
  return X509_verify_cert(context.get()) > 0;
}
