#include "http/server/connection_socket.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "http/server/http_server_logger.h"
#include "http/server/server_sockets.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/net/raw_sockets.h"
#include "platform/net/socket_errors.h"

namespace {

// The one rule for the results of accept, read, peek and write.
template <typename Failure>
void CheckSessionResult(SSL* session, int result) {
  const int error = SSL_get_error(session, result);
  switch (error) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return;
    case SSL_ERROR_ZERO_RETURN:
      throw SocketClosedError();
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_error() == 0) ThrowSocketError(errno);
      break;
    case SSL_ERROR_SSL:
      // The peer closed the stream without close_notify (before or during the handshake):
      // an end of the connection like any other, not a TLS failure.
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        throw SocketClosedError();
      }
      break;
    default:
      break;
  }
  throw Failure();
}

int ClampedLength(const char* begin, const char* end) {
  if (end <= begin) return 0;
  const auto length = static_cast<std::size_t>(end - begin);
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

template <typename Failure, typename Call>
std::size_t SessionTransfer(SSL* session, Call call, int length) {
  ERR_clear_error();
  const int result = call(length);
  CheckSessionResult<Failure>(session, result);
  return result > 0 ? static_cast<std::size_t>(result) : 0;
}

bool StartsAnHTTPMethod(char byte) { return std::strchr("CDGHOPT", byte) != nullptr && byte != '\0'; }

}  // namespace

SSL* NewSSL(SSL_CTX* context) {
  SSL* session = SSL_new(context);
  if (!session) throw SSL_new_Failed();
  return session;
}

void SSLSetFd(SSL* session, int descriptor) {
  if (SSL_set_fd(session, descriptor) != 1) throw SSL_set_fd_Failed();
}

void SSLAccept(SSL* session) {
  ERR_clear_error();
  CheckSessionResult<SSL_accept_Failed>(session, SSL_accept(session));
}

std::size_t SSLRead(SSL* session, MutableUText& range) {
  const std::size_t count = SessionTransfer<SSL_read_Failed>(
      session, [&](int length) { return SSL_read(session, range.begin, length); }, ClampedLength(range.begin, range.end));
  range.begin += count;
  return count;
}

std::size_t SSLPeek(SSL* session, MutableUText& range) {
  const std::size_t count = SessionTransfer<SSL_peek_Failed>(
      session, [&](int length) { return SSL_peek(session, range.begin, length); }, ClampedLength(range.begin, range.end));
  range.begin += count;
  return count;
}

std::size_t SSLWrite(SSL* session, UText& range) {
  const std::size_t count = SessionTransfer<SSL_write_Failed>(
      session, [&](int length) { return SSL_write(session, range.begin, length); }, ClampedLength(range.begin, range.end));
  range.begin += count;
  return count;
}

void SSLSession::Release(SSL* session) { SSL_free(session); }

ConnectionSocket::ConnectionSocket(int descriptor, SharedSSLContext context, const IPAddress& peer,
                                   bool detectPlainHTTP)
    : descriptor_(descriptor), context_(std::move(context)), peer_(peer), detectPlainHTTP_(detectPlainHTTP) {}

ConnectionSocket::ConnectionSocket(ConnectionSocket&& other) noexcept { MoveFrom(other); }

ConnectionSocket& ConnectionSocket::operator=(ConnectionSocket&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {
    }
    MoveFrom(other);
  }
  return *this;
}

void ConnectionSocket::MoveFrom(ConnectionSocket& other) noexcept {
  descriptor_ = std::exchange(other.descriptor_, -1);
  session_ = std::exchange(other.session_, nullptr);
  context_ = std::move(other.context_);
  other.context_.reset();
  peer_ = other.peer_;
  tlsReady_ = std::exchange(other.tlsReady_, false);
  starved_ = std::exchange(other.starved_, false);
  detectPlainHTTP_ = other.detectPlainHTTP_;
  authorization_ = std::exchange(other.authorization_, 0);
}

ConnectionSocket::~ConnectionSocket() {
  try {
    Close();
  } catch (...) {
  }
}

void ConnectionSocket::SetUp() {
  if (!context_) {
    tlsReady_ = true;
    return;
  }
  if (detectPlainHTTP_) {
    char first = 0;
    MutableUText peeked(&first, &first + 1);
    if (ReceiveSocket(descriptor_, peeked, MSG_PEEK) == 0) throw SocketClosedError();
    if (StartsAnHTTPMethod(first)) {
      tlsReady_ = true;
      return;
    }
  }
  if (session_) SSLSession::Release(std::exchange(session_, nullptr));
  session_ = NewSSL(context_.get());
  // The writers offer the rest again after a want-write, shorter or from a moved buffer. An idle
  // connection gives its record buffers back.
  SSL_set_mode(session_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                             SSL_MODE_RELEASE_BUFFERS);
  // One read takes what the socket holds, not a record header and then its body.
  SSL_set_read_ahead(session_, 1);
  SSLSetFd(session_, descriptor_);
  SSLAccept(session_);
  tlsReady_ = true;
}

std::size_t ConnectionSocket::Read(MutableUText& range) {
  if (range.end <= range.begin) return 0;
  if (!tlsReady_) SetUp();
  if (session_) {
    const std::size_t count = SSLRead(session_, range);
    starved_ = count == 0;
    return count;
  }
  const std::size_t count = ReceiveSocket(descriptor_, range, 0);
  if (count == 0) throw SocketClosedError();
  return count;
}

std::size_t ConnectionSocket::Write(UText& range) {
  if (range.end <= range.begin) return 0;
  if (session_) {
    // A partial write ends after one record: go on while the socket takes more.
    std::size_t written = 0;
    while (range.begin < range.end) {
      const std::size_t count = SSLWrite(session_, range);
      if (count == 0) break;
      written += count;
    }
    return written;
  }
  try {
    return SendSocket(descriptor_, range, 0);
  } catch (const SocketError& error) {
    // A full socket takes nothing now, like a TLS want-write.
    if (error.ErrorNumber() == EAGAIN || error.ErrorNumber() == EWOULDBLOCK) return 0;
    throw;
  }
}

std::size_t ConnectionSocket::Peek(MutableUText& range) {
  if (range.end <= range.begin) return 0;
  if (session_) return SSLPeek(session_, range);
  return ReceiveSocket(descriptor_, range, MSG_PEEK);
}

void ConnectionSocket::Close() {
  const int descriptor = std::exchange(descriptor_, -1);
  SSL* session = std::exchange(session_, nullptr);
  if (session) {
    ERR_clear_error();
    SSL_shutdown(session);
    ERR_clear_error();
  }
  if (descriptor != -1) {
    try {
      ShutdownSocket(descriptor, 1);
    } catch (...) {
      HTTPServerLogger::Instance().LogMessage("Socket shutdown error: " + DescribeCurrentException());
    }
  }
  if (session) SSLSession::Release(session);
  CloseSocket(descriptor);
}

// Bytes read ahead may be a record not yet whole: after a read that found nothing to return,
// they wait for the socket again, so a client sending half a record cannot keep the pump busy.
bool ConnectionSocket::HasPendingTLSData() const {
  return session_ && (SSL_pending(session_) > 0 || (!starved_ && SSL_has_pending(session_) == 1));
}

X509* ConnectionSocket::PeerCertificate() const { return session_ ? SSL_get1_peer_certificate(session_) : nullptr; }

STACK_OF(X509) * ConnectionSocket::PeerCertificateChain() const {
  return session_ ? SSL_get_peer_cert_chain(session_) : nullptr;
}
