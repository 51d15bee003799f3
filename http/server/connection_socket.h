// An accepted connection: its descriptor with an optional TLS session. The first read decides
// whether the client speaks TLS or (when the server allows it) plain HTTP and starts the
// handshake, which then goes on inside the reads of the non-blocking socket. OpenSSL's
// want-read and want-write are no failures: such a call reports 0 bytes.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "crypto/openssl/openssl_error.h"
#include "http/server/server_tls_context.h"
#include "http/server/tls_parameters.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// The peer ended the connection (a TLS close_notify or the end of a plain stream).
struct SocketClosedError : DebuggableException {};

struct SSL_set_fd_Failed : OpenSSLError {};
struct SSL_accept_Failed : OpenSSLError {};
struct SSL_read_Failed : OpenSSLError {};
struct SSL_peek_Failed : OpenSSLError {};
struct SSL_write_Failed : OpenSSLError {};

// The session calls. Each I/O call clears the thread's OpenSSL error queue first; the byte
// calls advance the range's begin by the count they return.
SSL* NewSSL(SSL_CTX* context);
void SSLSetFd(SSL* session, int descriptor);
void SSLAccept(SSL* session);
std::size_t SSLRead(SSL* session, MutableUText& range);
std::size_t SSLPeek(SSL* session, MutableUText& range);
std::size_t SSLWrite(SSL* session, UText& range);
namespace SSLSession {
void Release(SSL* session);
}

class ConnectionSocket {
 public:
  ConnectionSocket() = default;
  ConnectionSocket(int descriptor, SharedSSLContext context, const IPAddress& peer, bool detectPlainHTTP);
  ConnectionSocket(ConnectionSocket&& other) noexcept;
  ConnectionSocket& operator=(ConnectionSocket&& other) noexcept;
  ConnectionSocket(const ConnectionSocket&) = delete;
  ConnectionSocket& operator=(const ConnectionSocket&) = delete;
  ~ConnectionSocket();

  std::size_t Read(MutableUText& range);
  // What the socket takes now, 0 when it is full.
  std::size_t Write(UText& range);
  std::size_t Peek(MutableUText& range);
  // A TLS shutdown without waiting for the peer's, a half-close, then the descriptor goes.
  void Close();

  // OpenSSL holds bytes (decrypted, or read ahead) that poll does not announce.
  bool HasPendingTLSData() const;
  // The caller frees it; null without a session or certificate.
  X509* PeerCertificate() const;
  // Owned by the session; null without one.
  STACK_OF(X509) * PeerCertificateChain() const;

  int Descriptor() const { return descriptor_; }
  SSL* Session() const { return session_; }
  const IPAddress& PeerAddress() const { return peer_; }
  bool IsTLSReady() const { return tlsReady_; }
  // What a server's peer check decided for this connection (0: not yet); travels with it.
  std::int32_t AuthorizationState() const { return authorization_; }
  void SetAuthorizationState(std::int32_t state) { authorization_ = state; }

 private:
  void SetUp();
  void MoveFrom(ConnectionSocket& other) noexcept;

  int descriptor_ = -1;
  SSL* session_ = nullptr;
  SharedSSLContext context_;
  IPAddress peer_;
  bool tlsReady_ = false;
  // The last TLS read returned nothing: what OpenSSL holds is no whole record.
  bool starved_ = false;
  bool detectPlainHTTP_ = false;
  std::int32_t authorization_ = 0;
};
