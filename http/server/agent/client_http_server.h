// The agent's own HTTPS server: the generic server over the peer cache, where every TLS
// connection is judged once by its client certificate. A peer is served when its certificate
// verifies against the deployment's own certificates (the top three of every chain that signed
// the action-site masthead, and the agent's custom root) and no trusted indirect revocation
// list names it.
#pragma once

#include <openssl/x509.h>

#include "crypto/x509_stack.h"
#include "crypto/x509_store.h"
#include "http/server/http_route_table.h"
#include "http/server/http_server.h"

namespace ClientHttpServerDetail {
// Built before the generic server, which keeps a reference to it.
struct RouteTableHolder {
  HTTPRouteTable routes;
};
}  // namespace ClientHttpServerDetail

// The states of a connection's check, kept in its socket.
enum class PeerAuthorization : std::int32_t { Undecided = 0, Accepted = 1, Rejected = 2 };

class ClientHttpServer : private ClientHttpServerDetail::RouteTableHolder, public HTTPServer {
 public:
  // Reads and verifies the masthead (its failures propagate); `customRoot` may be null and is
  // not kept.
  ClientHttpServer(const FileLocation& masthead, const HTTPServerConfig& parameters, Event& stop, X509* customRoot,
                   ListeningSockets* listeners = nullptr);

  // NotTLS without a session; else the connection's stored verdict, or a first check.
  ConnectionVerdict AuthorizeConnection(HTTPRequestParameters& request, HTTPRequestHandler* handler) override;
  virtual bool VerifyPeer(const ConnectionSocket& connection);

  X509_STORE* ClientCAStore() const { return store_.get(); }
  const STACK_OF(X509) * ExtraCertificates() const { return extra_.get(); }

 private:
  OwnedX509Store store_;
  OwnedX509Stack extra_;
};
