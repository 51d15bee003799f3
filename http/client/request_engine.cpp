#include "http/client/request_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "crypto/client_certificate_version.h"
#include "crypto/system_object_ids.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_store.h"
#include "http/client/client_tls.h"
#include "http/client/request_results.h"
#include "http/client/response_head.h"
#include "http/client/stop_functors.h"
#include "http/client/transfer_watchdog.h"
#include "platform/files/disk_full_notices.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/net/host_names.h"
#include "platform/net/host_resolver.h"
#include "settings/transfer_connection.h"
#include "sites/certificate_labels.h"

namespace {

using Code = HttpRequestCode;
constexpr std::int32_t kAbortReason = -2300;
constexpr std::size_t kReceiveSize = 4095;
constexpr std::size_t kSendPiece = 128 * 1024;

std::int32_t C(Code code) { return static_cast<std::int32_t>(code); }

// The engine's statics, written before requests.
struct EngineStatics {
  std::mutex lock;
  FileLocation tunnelCertificate;
  FileLocation trustFile;
  bool skipVerification = false;
  std::atomic<long> tickMilliseconds{100};
};

EngineStatics& Statics() {
  static EngineStatics statics;
  return statics;
}

int CredentialSlot() {
  static const int slot = SSL_get_ex_new_index(0, const_cast<char*>("ClientAuthCredData"), nullptr, nullptr, nullptr);
  return slot;
}

// The threads that run exchanges. A thread whose exchange is over waits a while for the next
// one instead of ending, so a run of small requests does not start a thread each; one still
// busy with an exchange its caller left is never handed another, so a hung lookup costs only
// that thread, as before.
class TransferWorkers {
 public:
  // A job does its work and returns what tells its caller of the end, which runs once the
  // thread counts as free again: a caller that starts its next exchange at once finds it so.
  using Job = std::function<std::function<void()>()>;

  // False when no thread could be started for the job.
  static bool Run(Job job) {
    TransferWorkers& workers = Current();
    std::unique_lock<std::mutex> lock(workers.lock_);
    workers.jobs_.push_back(std::move(job));
    if (workers.idle_ >= workers.jobs_.size()) {
      workers.waiting_.notify_one();
      return true;
    }
    try {
      std::thread(&TransferWorkers::Work, &workers).detach();
    } catch (...) {
      workers.jobs_.pop_back();
      return false;
    }
    return true;
  }

 private:
  static constexpr std::chrono::seconds kIdleLife{30};

  // Never destroyed: idle threads may still wait on it when the process exits. A forked child
  // has none of its parent's threads and starts a set of its own.
  static TransferWorkers& Current() {
    static std::atomic<TransferWorkers*> current{nullptr};
    TransferWorkers* workers = current.load(std::memory_order_acquire);
    const pid_t self = ::getpid();
    if (!workers || workers->process_ != self) {
      auto* made = new TransferWorkers;
      made->process_ = self;
      if (current.compare_exchange_strong(workers, made, std::memory_order_acq_rel)) return *made;
      delete made;
    }
    return *workers;
  }

  void Work() {
    // The TLS library writes to the socket with write(): an alert sent after the caller closed
    // the socket would raise SIGPIPE and end the process. Blocked for the thread's life, such a
    // signal stays pending on this thread and never reaches the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock<std::mutex> lock(lock_);
    bool counted = false;  // in `idle_`
    for (;;) {
      if (jobs_.empty()) {
        if (!counted) ++idle_;
        counted = true;
        if (!waiting_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); })) {
          --idle_;
          return;
        }
      }
      if (counted) --idle_;
      counted = false;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      std::function<void()> tell = job();
      job = nullptr;
      lock.lock();
      ++idle_;
      counted = true;
      if (tell) {
        lock.unlock();
        tell();
        tell = nullptr;
        lock.lock();
      }
    }
  }

  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<Job> jobs_;
  std::size_t idle_ = 0;
  pid_t process_ = 0;
};

// Shared by the runner and the thread; the last holder frees it.
struct TransferState {
  std::shared_ptr<Socket> socket;
  std::mutex lock;
  std::condition_variable changed;
  bool abandoned = false;
  // Set under the lock only while the caller has not abandoned the lookup: from then on the
  // caller waits for the end, so the thread goes on at once.
  bool resolved = false;
  bool started = false;
  bool ended = false;  // the thread ended before it started
  bool finished = false;
  bool keepAlive = false;
  std::atomic<std::uint32_t> progress{0};
  std::atomic<std::uint64_t> bytes{0};  // sent and received, for the trickle check
  TransferOutcome outcome;
  // Held by the thread whenever it touches the caller's handler, files, callbacks or stop
  // functor; `callerGone` (under it) tells the thread the caller has left.
  std::recursive_mutex callerLock;
  bool callerGone = false;
};

struct Abandoned {};
struct EngineFailure {
  std::int32_t code;
};

// What the thread owns: copies of the request's texts, bundle and file paths.
struct EngineParameters {
  TransferRequest request;
  std::string bodyPath;
  std::string responsePath;
  HeaderHandler* handler = nullptr;
  RequestStatusCallback statusCallback;
  GetStopFunctor* stop = nullptr;
  FileLocation tunnelCertificate;
  FileLocation trustFile;
  bool skipVerification = false;
};

bool IsLastFamily(const FamilyList& families, int family) {
  return families.count > 0 && families.families[families.count - 1] == family;
}

std::string PathOf(const FileLocation* location) {
  if (!location || location->IsEmpty()) return {};
  return location->NativePath();
}

// The authority text of a certificate is its common name: the deployment's client certificate
// authority is named so, and a relay's chain that holds it is the deployment's.
bool IsClientCertificateAuthority(const X509* certificate) {
  static constexpr std::string_view kAuthority = "Client Certificate Authority";
  const UText name = X509Certificate::CommonName(certificate);
  return name.Length() == kAuthority.size() && std::string_view(name.begin, name.Length()) == kAuthority;
}

// A subject entry of the certificate holds a computer's "ComputerID:": an agent's own.
bool NamesComputer(const X509* certificate) {
  const X509_NAME* name = X509_get_subject_name(certificate);
  for (int at = 0; name && at < X509_NAME_entry_count(name); ++at) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    if (!data) continue;
    const std::string_view value(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                 static_cast<std::size_t>(ASN1_STRING_length(data)));
    if (value.starts_with("ComputerID:")) return true;
  }
  return false;
}

bool NamesHost(X509* certificate, const std::string& host) {
  if (IPAddress::Parse(UText(host)).IsValid()) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
  return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1;
}

// The relay at `host` is the deployment's, whatever the connection's verification mode let
// through: its certificate, with the chain it sent, verifies against `store` for server use,
// names `host`, and its chain carries the deployment's authority as the client-authentication
// check requires it, and none of that chain has expired (an expired relay certificate still
// serves for ordinary requests, but vouches for nothing new). Any other certificate of the
// deployment (an agent's own, issued by the same authority for client authentication) never
// vouches for a relay.
bool PeerIsDeploymentsRelay(SSL* ssl, X509_STORE* store, const std::string& host) {
  X509* peer = SSL_get0_peer_certificate(ssl);
  if (!peer || NamesComputer(peer) || !NamesHost(peer, host)) return false;
  OwnedX509Stack chain;
  try {
    chain = VerifyX509Certificate(store, peer, SSL_get_peer_cert_chain(ssl), X509_PURPOSE_SSL_SERVER);
  } catch (const std::exception&) {
    return false;
  }
  if (!NoneExpired(chain.get())) return false;
  if (UsesCustomCertificateAuthority(peer) || X509Certificate::IsCustomServerTLSCertificate(peer)) return true;
  for (int at = 0; at < sk_X509_num(chain.get()); ++at) {
    const X509* certificate = sk_X509_value(chain.get(), at);
    if (X509Certificate::IsServerSigningCertificate(certificate) || IsClientCertificateAuthority(certificate))
      return true;
  }
  return false;
}

// The relay's alert turned down the certificate we presented (the error queue is taken).
bool PeerRefusedCertificate() {
  bool refused = false;
  for (unsigned long error; (error = ERR_get_error()) != 0;) {
    if (ERR_GET_LIB(error) != ERR_LIB_SSL) continue;
    switch (ERR_GET_REASON(error)) {
      case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
      case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
      case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
      case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
        refused = true;
        break;
      default:
        break;
    }
  }
  return refused;
}

// The response file could not be written: a full disk is a local cause the gather names.
void NoteIfDiskFull(int error, const std::string& path) {
  if (DiskFullNotices::IsDiskFullCode(error)) DiskFullNotices::Note(path);
}

class Engine {
 public:
  Engine(std::shared_ptr<EngineParameters> parameters, std::shared_ptr<TransferState> state)
      : p_(std::move(parameters)), r_(p_->request), state_(std::move(state)) {}
  ~Engine() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (descriptor_ >= 0) ::close(descriptor_);
    if (body_ >= 0) CloseRetryingEintr(body_);
    if (response_ >= 0) CloseRetryingEintr(response_);
  }

  enum class Ending { BeforeStart, Abandoned, Finished };
  Ending Run(TransferOutcome& outcome, bool& keepAlive);

 private:
  template <class F>
  auto WithCaller(F f) {
    std::lock_guard<std::recursive_mutex> guard(state_->callerLock);
    if (state_->callerGone) throw Abandoned{};
    return f();
  }
  [[noreturn]] void Fail(Code code) {
    const bool cancelled = p_->stop && WithCaller([&] { return p_->stop->Poll(); });
    throw EngineFailure{cancelled ? C(Code::Cancel) : C(code)};
  }
  void Report(const char* phrase) {
    if (!p_->statusCallback) return;
    if (!WithCaller([&] { return p_->statusCallback(UText(phrase)); })) throw EngineFailure{C(Code::Cancel)};
  }
  void Progress(std::size_t bytes = 0) {
    state_->progress.fetch_add(1, std::memory_order_relaxed);
    state_->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  // An abort takes the socket's descriptor before it shuts the connection down, so a read that
  // the shutdown ends already sees it gone.
  bool Aborted() const { return state_->socket->IsAborted() || state_->socket->Descriptor() == -1; }

  // Before a TLS failure is raised: the relay's alert may say it refused our certificate.
  void NoteCertificateRefusal() {
    if (certificatePresented_ && PeerRefusedCertificate()) certificateRefused_ = true;
  }

  // A server outside the deployment whose certificate the download trust refused: the
  // caller learns why, so that the failure is not told as a protocol the server lacks.
  void NoteDownloadCertificateFailure() {
    const long verdict = SSL_get_verify_result(ssl_);
    if (verdict == X509_V_OK) return;
    const char* reason = X509_verify_cert_error_string(verdict);
    WithCaller([&] { p_->handler->certificateFailure = UText(reason ? reason : "unknown"); });
  }

  // A relay that refuses our certificate under TLS 1.3 sends its alert after the handshake and
  // closes: the request's send breaks, and the alert waits unread. It is read without waiting,
  // the connection being over anyway.
  void NoteRefusalBeforeBrokenSend() {
    if (!certificatePresented_ || (errno != EPIPE && errno != ECONNRESET)) return;
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags != -1) ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
    ERR_clear_error();
    char byte = 0;
    std::size_t got = 0;
    SSL_read_ex(ssl_, &byte, 1, &got);
    NoteCertificateRefusal();
  }

  void NotePeerClosed(bool closed) { peerClosed_ = closed; }

  bool Prepare();
  void Connect();
  void SetUpTls();
  // The answer's file, opened before the request goes: a place that takes no answer sends
  // nothing the peer would act on, and a caller may send again without sending twice.
  void OpenResponse();
  void SendRequest();
  void ReadResponse();
  void SendAll(const char* bytes, std::size_t length);
  long ReceiveSome(char* buffer, std::size_t size);
  void DrainChunkedBody(std::string pending);
  void ReadBody(std::string rest, char* buffer, std::size_t size);
  void WriteBody(const char* bytes, std::size_t length);
  // The next piece of the request's body (at most kSendPiece bytes); 0 at its end, -1 when it
  // cannot be read.
  ssize_t ReadRequestBody(char* piece) {
    for (;;) {
      const ssize_t n = ::read(body_, piece, kSendPiece);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  [[noreturn]] void RefuseBody();

  std::shared_ptr<EngineParameters> p_;
  TransferRequest& r_;
  std::shared_ptr<TransferState> state_;
  std::string connectHost_;
  std::uint16_t connectPort_ = 0;
  bool viaProxy_ = false;
  std::unique_ptr<HostResolver> resolver_;
  SocketAddressList* addresses_ = nullptr;
  int firstFamily_ = 0;
  // The request's body and the response's file, opened through the door; -1 when none.
  int body_ = -1;
  std::uint64_t bodyLength_ = 0;
  int response_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::uint8_t customCAUsed_ = 0;
  bool relayVerified_ = false;
  bool certificatePresented_ = false;
  bool certificateRefused_ = false;
  int descriptor_ = -1;  // the thread's own duplicate: an abort reaches it, the owner's close does not
  std::int32_t code_ = 0;
  ResponseHead head_;
  bool keepAlive_ = false;
  // The peer closed the connection under the last failed send or receive (a reset or a broken
  // pipe), as against a time-out or an abort of ours.
  bool peerClosed_ = false;
  // The peer closed before the request's whole body went.
  bool bodyCut_ = false;
  // Counts what the exchange receives; once a GET's response asked for the back channel,
  // answers each receive with an arrival record on the same connection.
  TransferConnection transfer_;
  bool backChannel_ = false;
};

bool Engine::Prepare() {
  if (r_.kind != HttpMethod::Get && !p_->bodyPath.empty()) {
    if (::access(p_->bodyPath.c_str(), F_OK) != 0) return false;
    // Never waiting on what stands at the body's name, nor reading through a link there.
    body_ = StoredDoor::OpenDescriptor(FileLocation::FromNativePath(p_->bodyPath.c_str()), O_RDONLY);
    if (body_ < 0) return false;
    const off_t size = ::lseek(body_, 0, SEEK_END);
    if (size < 0 || ::lseek(body_, 0, SEEK_SET) != 0) return false;
    bodyLength_ = static_cast<std::uint64_t>(size);
  }
  if (r_.tls && !(context_ = CreateClientTlsContext(r_.tlsVersionStep))) return false;
  viaProxy_ = !r_.proxyHost.empty() && !HostAddress::IsLoopbackName(UText(r_.host));
  connectHost_ = viaProxy_ ? r_.proxyHost : r_.host;
  connectPort_ = viaProxy_ ? r_.proxyPort : r_.port;
  return !connectHost_.empty();
}

void Engine::Connect() {
  Socket& socket = *state_->socket;
  if (socket.Descriptor() == -1) {
    // A retry after a time-out starts with the second family when there is one.
    bool skip = r_.retry && resolver_->Families().count > 1;
    int family = firstFamily_;
    SocketAddressList* list = addresses_;
    bool connected = false;
    for (;;) {
      if (family == 0) break;
      SocketAddress* address = list ? list->First() : nullptr;
      bool tried = false;
      if (!skip && address && (address->Family() == AF_INET || address->Family() == AF_INET6)) {
        Report("Connecting to server");
        tried = true;
        if (socket.Connect(*address)) {
          connected = true;
          break;
        }
      }
      // A failed connect on the last family is a connect failure; before it, the next family is tried.
      if (!skip && tried && IsLastFamily(resolver_->Families(), family)) Fail(Code::SocketConnect);
      skip = false;
      family = ResolveHostAddresses(*resolver_, list, true).family;
    }
    if (!connected) Fail(Code::BadServerName);
  }
  descriptor_ = ::dup(socket.Descriptor());
  if (descriptor_ < 0) Fail(Code::SocketConnect);
  Progress();
}

void Engine::SetUpTls() {
  const bool outside = p_->handler && WithCaller([&] { return p_->handler->verifyDownloadServer; }) && !r_.tunnel;
  ConnectionSecurityOptions& security = r_.certificates.options;
  bool checkHost = false;
  if (outside) {
    if (!p_->skipVerification) {
      if (SSL_CTX_load_verify_locations(context_, p_->trustFile.NativePath().c_str(), nullptr) != 1) Fail(Code::Ssl1);
      SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
      checkHost = true;
    }
  } else if (!p_->tunnelCertificate.IsEmpty()) {
    if (SSL_CTX_load_verify_locations(context_, p_->tunnelCertificate.NativePath().c_str(), nullptr) != 1)
      Fail(Code::Ssl1);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, AcceptExpiredVerifyCallback);
  } else if (security.clientAuthStrict || security.clientAuth) {
    security.serverAccepted = 0;
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, ClientAuthVerifyCallback);
    CertificateBundle& bundle = r_.certificates;
    if (bundle.clientCertificate && bundle.clientKey) {
      if (SSL_CTX_use_certificate(context_, bundle.clientCertificate) != 1 ||
          SSL_CTX_use_PrivateKey(context_, bundle.clientKey) != 1)
        Fail(Code::Ssl1);
      certificatePresented_ = true;
    }
    if (bundle.caCertificate) {
      X509_up_ref(bundle.caCertificate);
      if (SSL_CTX_add_extra_chain_cert(context_, bundle.caCertificate) != 1) {
        X509_free(bundle.caCertificate);
        Fail(Code::Ssl1);
      }
    }
    if (bundle.clientCertificate && UsesCustomCertificateAuthority(bundle.clientCertificate)) {
      customCAUsed_ = 1;
      if (bundle.extraCertificate) {
        X509_up_ref(bundle.extraCertificate);
        if (SSL_CTX_add_extra_chain_cert(context_, bundle.extraCertificate) != 1) {
          X509_free(bundle.extraCertificate);
          Fail(Code::Ssl1);
        }
      }
    }
    if (!RegisterCustomCAExtension(context_, &customCAUsed_)) Fail(Code::Ssl1);
  }
  ssl_ = SSL_new(context_);
  if (!ssl_) Fail(Code::Ssl2);
  if (outside) {
    // A server outside the deployment is checked against its name, so it is told the name
    // (an address literal is checked as an address and, as name indication allows, not sent).
    if (IPAddress::Parse(UText(r_.host)).IsValid()) {
      if (checkHost && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), r_.host.c_str()) != 1) Fail(Code::Ssl2);
    } else {
      if (SSL_set_tlsext_host_name(ssl_, r_.host.c_str()) != 1) Fail(Code::Ssl2);
      if (checkHost && SSL_set1_host(ssl_, r_.host.c_str()) != 1) Fail(Code::Ssl2);
    }
  }
  if (security.clientAuthStrict || security.clientAuth) SSL_set_ex_data(ssl_, CredentialSlot(), &r_.certificates);
  if (SSL_set_fd(ssl_, descriptor_) != 1) Fail(Code::Ssl2);
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(ssl_);
    if (rc > 0) break;
    const int error = SSL_get_error(ssl_, rc);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && !Aborted()) continue;
    NoteCertificateRefusal();
    if (checkHost) NoteDownloadCertificateFailure();
    Fail(error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL ? Code::SslUnsupported : Code::UnknownHandshakeFailure);
  }
  if (!outside && r_.certificates.trustStore) relayVerified_ = PeerIsDeploymentsRelay(ssl_, r_.certificates.trustStore, r_.host);
  Progress();
}

void Engine::SendAll(const char* bytes, std::size_t length) {
  int stalls = 0;
  while (length > 0) {
    long sent;
    if (ssl_) {
      std::size_t written = 0;
      ERR_clear_error();
      const int rc = SSL_write_ex(ssl_, bytes, length, &written);
      if (rc <= 0) {
        const int error = SSL_get_error(ssl_, rc);
        if (error != SSL_ERROR_WANT_WRITE || Aborted()) {
          NotePeerClosed(error == SSL_ERROR_SYSCALL && (errno == EPIPE || errno == ECONNRESET));
          NoteRefusalBeforeBrokenSend();
          Fail(Code::SocketSend);
        }
        written = 0;
      }
      sent = static_cast<long>(written);
    } else {
      sent = ::send(descriptor_, bytes, length, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !Aborted())
        sent = 0;
      if (sent < 0) NotePeerClosed((errno == EPIPE || errno == ECONNRESET) && !Aborted());
    }
    if (sent < 0 || static_cast<std::size_t>(sent) > length) Fail(Code::SocketSend);
    if (sent == 0 && ++stalls > 10) Fail(Code::SocketSend);
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
    state_->bytes.fetch_add(static_cast<std::uint64_t>(sent), std::memory_order_relaxed);
    if (length > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Progress();
}

// Bytes read, 0 when the server closed the connection; a receive time-out waits on (the
// runner's watchdog decides), an abort fails.
long Engine::ReceiveSome(char* buffer, std::size_t size) {
  for (;;) {
    if (ssl_) {
      std::size_t got = 0;
      ERR_clear_error();
      const int rc = SSL_read_ex(ssl_, buffer, size, &got);
      if (rc > 0) return transfer_.Received(static_cast<long>(got), true, descriptor_, backChannel_);
      const int error = SSL_get_error(ssl_, rc);
      if (Aborted()) Fail(Code::SocketReceive);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
      if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
        return 0;
      NotePeerClosed(error == SSL_ERROR_SYSCALL && errno == ECONNRESET);
      NoteCertificateRefusal();
      Fail(Code::SocketReceive);
    }
    const long got = ::recv(descriptor_, buffer, size, 0);
    if (Aborted()) Fail(Code::SocketReceive);
    if (got > 0) return transfer_.Received(got, false, descriptor_, backChannel_);
    if (got == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    NotePeerClosed(errno == ECONNRESET);
    Fail(Code::SocketReceive);
  }
}

void Engine::SendRequest() {
  RequestHeadInput input;
  input.method = r_.kind;
  input.host = UText(r_.host);
  input.port = r_.port;
  input.path = UText(r_.path);
  input.tls = r_.tls;
  input.viaProxy = viaProxy_;
  input.tunnel = r_.tunnel;
  input.authorization = UText(r_.authorization);
  input.proxyAuthorization = UText(r_.proxyAuthorization);
  input.bodyLength = bodyLength_;
  AutoUString<UTF8> text = BuildRequestText(input);
  if (p_->handler)
    WithCaller([&] {
      p_->handler->WriteRequestHeaders(text);
      p_->handler->Finish(text, descriptor_);
    });
  text << UText("\r\n");
  Report("Sending request");
  SendAll(text.begin(), text.Size());
  if (body_ >= 0) {
    // Few large sends; the piece stays off the thread's stack.
    std::vector<char> buffer(kSendPiece);
    char* const piece = buffer.data();
    ssize_t n;
    while ((n = ReadRequestBody(piece)) > 0) {
      Report("Sending data");
      try {
        SendAll(piece, static_cast<std::size_t>(n));
      } catch (const EngineFailure& failure) {
        // A peer that answers before it has read the body closes on it: its answer may wait.
        if (failure.code != C(Code::SocketSend) || !peerClosed_) throw;
        bodyCut_ = true;
        return;
      }
    }
    if (n < 0) Fail(Code::FileOpen);
    Report("Waiting for response");
  }
}

void Engine::WriteBody(const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (r_.kind == HttpMethod::Get) Report("Receiving data");
  if (response_ < 0) return;
  int error = 0;
  const bool written = WithCaller([&] {
    const bool ok = WriteAllRetryingEintr(response_, bytes, length);
    if (!ok) error = errno;
    return ok;
  });
  if (written) return;
  NoteIfDiskFull(error, p_->responsePath);
  Fail(Code::FileOpen);
}

void Engine::DrainChunkedBody(std::string pending) {
  ChunkedBodyDrain drain;
  ChunkedBodyDrain::State state = drain.Add(pending.data(), pending.size());
  char buffer[4096];
  while (state == ChunkedBodyDrain::State::NeedMore) {
    const long got = ReceiveSome(buffer, sizeof buffer);
    if (got <= 0) Fail(Code::SocketReceive);
    Progress(static_cast<std::size_t>(got));
    state = drain.Add(buffer, static_cast<std::size_t>(got));
  }
  if (state == ChunkedBodyDrain::State::Malformed) Fail(Code::SocketReceive);
}

void Engine::OpenResponse() {
  if (p_->responsePath.empty()) return;
  // Through the path's row: a folder or FIFO put at a stored file's place since its caller made
  // it ready goes aside with its line, and the file is made anew, rather than failing the
  // transfer as the relay's.
  int error = 0;
  try {
    UnixPlatform::FileWritingPath path;
    StoredDoor::OpenWritingByPath(FileLocation::FromNativePath(p_->responsePath.c_str()), path, StoredOpen::Truncate);
    response_ = std::exchange(path.descriptor, -1);
    return;
  } catch (const FileIOError& failure) {
    error = failure.Code();
  }
  NoteIfDiskFull(error, p_->responsePath);
  Fail(Code::FileOpen);
}

void Engine::ReadResponse() {
  char buffer[kReceiveSize];
  ResponseHeadReader reader;
  while (reader.Current() == ResponseHeadReader::State::NeedMore) {
    long got = 0;
    try {
      got = ReceiveSome(buffer, sizeof buffer);
    } catch (const EngineFailure& failure) {
      if (bodyCut_ && failure.code == C(Code::SocketReceive)) Fail(Code::SocketSend);
      throw;
    }
    Progress(static_cast<std::size_t>(got));
    if (got == 0) break;
    if (reader.Add(buffer, static_cast<std::size_t>(got)) == ResponseHeadReader::State::TooLarge)
      Fail(Code::SocketReceive);
  }
  if (reader.Current() != ResponseHeadReader::State::Complete) {
    if (bodyCut_) Fail(Code::SocketSend);
    return;  // closed before the end of the head
  }
  head_ = ParseResponseHead(reader.Head());
  // Only a challenge makes the request go again, so only a challenge stands for a request whose
  // body did not all go.
  const bool challenge = head_.status == 401 || head_.status == 407;
  if (bodyCut_ && !challenge) Fail(Code::SocketSend);
  keepAlive_ = head_.proxyKeepAlive;
  if (p_->handler) {
    const std::string lower = AsciiLowerCase(reader.Head());
    WithCaller([&] {
      p_->handler->ParseResponseHeaderLine(UText(lower));
      backChannel_ = r_.kind == HttpMethod::Get && p_->handler->sendBackChannel;
    });
  }
  std::string rest = reader.TakeRest();
  if (r_.tunnel && head_.status == 200) return;  // the connection now carries the tunnel
  // These statuses have no body, whatever length they announce.
  if ((head_.status >= 100 && head_.status < 200) || head_.status == 204 || head_.status == 304) return;
  if (head_.chunked && head_.status != 407) Fail(Code::ChunkedTransferUsed);
  try {
    if (head_.chunked)
      DrainChunkedBody(std::move(rest));
    else
      ReadBody(std::move(rest), buffer, sizeof buffer);
  } catch (const EngineFailure& failure) {
    // A proxy or server that refuses a request before reading its body closes with the body
    // unread, which resets the connection after its challenge: the challenge is what counts,
    // and the answer to it goes on a fresh connection.
    if (!challenge || !peerClosed_ || failure.code == C(Code::Cancel)) throw;
    keepAlive_ = false;
  }
}

void Engine::RefuseBody() {
  WithCaller([&] { p_->handler->bodyRefused = true; });
  Fail(Code::ResponseTooLarge);
}

// The body up to its announced length, or to the end of the connection when none is
// announced; a connection that ends before the announced length is a short response. The
// caller's bound is checked before the first byte lands on disk.
void Engine::ReadBody(std::string rest, char* buffer, std::size_t size) {
  std::optional<std::uint64_t> limit;
  bool exact = false;
  if (p_->handler) WithCaller([&] {
      limit = p_->handler->bodyLimit;
      exact = p_->handler->bodyLengthExact;
    });
  const bool whole = head_.status == 200;
  if (limit && whole && head_.hasContentLength &&
      (exact ? head_.contentLength != *limit : head_.contentLength > *limit))
    RefuseBody();
  std::uint64_t received = 0;
  // False once the body is over its bound: a 200 is refused, any other status ends there.
  auto take = [&](const char* bytes, std::size_t length) {
    if (head_.hasContentLength && received + length > head_.contentLength)
      length = static_cast<std::size_t>(head_.contentLength - received);
    bool within = true;
    if (limit && received + length > *limit) {
      if (whole) RefuseBody();
      length = static_cast<std::size_t>(*limit - received);
      within = false;
    }
    received += length;
    WriteBody(bytes, length);
    return within;
  };
  if (!take(rest.data(), rest.size())) {
    keepAlive_ = false;
    return;
  }
  while (!head_.hasContentLength || received < head_.contentLength) {
    const long got = ReceiveSome(buffer, size);
    Progress(static_cast<std::size_t>(got));
    if (got == 0) {
      if (head_.hasContentLength) Fail(Code::ShortResponse);
      break;
    }
    if (!take(buffer, static_cast<std::size_t>(got))) {
      keepAlive_ = false;
      return;
    }
  }
}

Engine::Ending Engine::Run(TransferOutcome& outcome, bool& keepAlive) {
  if (!Prepare()) return Ending::BeforeStart;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->started = true;
  }
  resolver_ = std::make_unique<HostResolver>(UText(connectHost_), connectPort_, r_.ipPreference, false, 0,
                                             IPPROTO_TCP, SOCK_STREAM);
  firstFamily_ = ResolveHostAddresses(*resolver_, addresses_, true).family;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->abandoned) return Ending::Abandoned;
    state_->resolved = true;
  }
  try {
    transfer_.Reset();
    Connect();
    if (r_.tls) {
      SetUpTls();
      transfer_.SetTLS(ssl_);
    }
    OpenResponse();
    SendRequest();
    ReadResponse();
  } catch (const EngineFailure& failure) {
    code_ = failure.code;
  } catch (const Abandoned&) {
    return Ending::Abandoned;
  } catch (...) {
    code_ = C(Code::ThreadException);
  }
  if (body_ >= 0) CloseRetryingEintr(body_);
  body_ = -1;
  if (response_ >= 0) {
    try {
      WithCaller([&] { CloseRetryingEintr(response_); });
    } catch (const Abandoned&) {
      CloseRetryingEintr(response_);
    }
    response_ = -1;
  }
  // Shut down before the runner may hand the connection to its next pass.
  if (ssl_ && code_ == 0) SSL_shutdown(ssl_);
  keepAlive = keepAlive_;
  outcome.code = code_;
  outcome.status = head_.status;
  outcome.wwwAuthenticate = std::move(head_.wwwAuthenticate);
  outcome.proxyAuthenticate = std::move(head_.proxyAuthenticate);
  outcome.location = std::move(head_.location);
  outcome.serverAccepted = r_.certificates.options.serverAccepted != 0;
  outcome.relayVerified = relayVerified_;
  outcome.certificatePresented = certificatePresented_ && code_ == 0;
  outcome.certificateRefused = certificateRefused_;
  return Ending::Finished;
}

// The exchange; what it returns tells the caller of the end (nothing when the caller left).
std::function<void()> TransferThreadMain(std::shared_ptr<EngineParameters> parameters,
                                         std::shared_ptr<TransferState> state) {
  TransferOutcome outcome;
  bool keepAlive = false;
  Engine::Ending ending;
  {
    Engine engine(std::move(parameters), state);
    ending = engine.Run(outcome, keepAlive);
  }
  // The engine's TLS session, context and descriptor are gone before the caller hears of the end.
  if (ending == Engine::Ending::Abandoned) return {};
  return [state = std::move(state), ending, outcome = std::move(outcome), keepAlive]() mutable {
    std::lock_guard<std::mutex> guard(state->lock);
    if (ending == Engine::Ending::BeforeStart) {
      state->ended = true;
    } else {
      state->keepAlive = keepAlive;
      state->outcome = std::move(outcome);
      state->finished = true;
    }
    state->changed.notify_all();
  };
}

// The caller leaves: from now on the thread touches nothing of it.
void LeaveThread(TransferState& state) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.abandoned = true;
    state.changed.notify_all();
  }
  std::lock_guard<std::recursive_mutex> guard(state.callerLock);
  state.callerGone = true;
}

TransferOutcome Result(std::int32_t code) {
  TransferOutcome outcome;
  outcome.code = code;
  return outcome;
}

}  // namespace

void SetRequestTunnelCertificate(const FileLocation& location) {
  std::lock_guard<std::mutex> guard(Statics().lock);
  Statics().tunnelCertificate = location;
}

void SetRequestTrustFile(const FileLocation& location) {
  std::lock_guard<std::mutex> guard(Statics().lock);
  Statics().trustFile = location;
}

void SetRequestSkipVerification(bool skip) {
  std::lock_guard<std::mutex> guard(Statics().lock);
  Statics().skipVerification = skip;
}

void SetTransferTick(std::chrono::milliseconds tick) { Statics().tickMilliseconds = static_cast<long>(tick.count()); }

std::chrono::milliseconds TransferTick() { return std::chrono::milliseconds(Statics().tickMilliseconds.load()); }

TransferOutcome RunTransfer(const TransferRequest& request, const std::shared_ptr<Socket>& socket) {
  auto parameters = std::make_unique<EngineParameters>();
  parameters->request = request;
  parameters->request.statusCallback = nullptr;
  parameters->request.stop = nullptr;
  parameters->request.handler = nullptr;
  parameters->bodyPath = PathOf(request.bodyFile);
  parameters->responsePath = PathOf(request.responseFile);
  parameters->handler = request.handler;
  parameters->statusCallback = request.statusCallback;
  parameters->stop = request.stop;
  {
    std::lock_guard<std::mutex> guard(Statics().lock);
    parameters->tunnelCertificate = Statics().tunnelCertificate;
    parameters->trustFile = request.downloadTrustFile.IsEmpty() ? Statics().trustFile : request.downloadTrustFile;
    parameters->skipVerification = request.downloadSkipVerification || Statics().skipVerification;
  }
  auto state = std::make_shared<TransferState>();
  state->socket = socket;

  if (request.statusCallback && !request.statusCallback(UText("Looking up server"))) return Result(C(Code::Cancel));
  // The thread reports its end only once the engine's TLS state is freed.
  auto job = [parameters = std::shared_ptr<EngineParameters>(std::move(parameters)), state]() mutable {
    return TransferThreadMain(std::move(parameters), std::move(state));
  };
  if (!TransferWorkers::Run(std::move(job))) {
    socket->Close(true, kAbortReason);
    return Result(C(Code::ThreadStartup));
  }

  // The lookup. The thread goes on by itself once it has resolved the host, so the runner
  // wakes only at the thread's end or every 100 ms to ask whether it should walk away.
  std::unique_lock<std::mutex> lock(state->lock);
  for (bool first = true; !state->resolved; first = false) {
    if (state->ended) {
      lock.unlock();
      socket->Close(true, kAbortReason);
      return Result(C(Code::ThreadStartup3));
    }
    if (state->started || first) {
      lock.unlock();
      const bool stop = request.stop && request.stop->ShouldStop();
      lock.lock();
      if (stop && !state->resolved && !state->ended) {
        lock.unlock();
        LeaveThread(*state);
        socket->Close(true, kAbortReason);
        return Result(C(Code::Cancel));
      }
      if (state->resolved || state->ended) continue;
    }
    state->changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->resolved || state->ended; });
  }

  const std::uint64_t seconds = static_cast<std::uint64_t>(socket->Timeout() / 1000000);
  const std::uint64_t limit = (seconds + 30) * 1000 / 100;
  const std::uint64_t hardLimit = limit + 3000;
  const auto tick = TransferTick();
  TrickleCheck trickle(request.handler ? request.handler->RequestedBytesPerSecond() : 0);
  bool cutOff = false;  // the peer only trickled, or the exchange ran past its deadline
  bool stopRequested = false;
  std::uint64_t ticks = 0;
  std::uint32_t lastProgress = state->progress.load(std::memory_order_relaxed);
  for (;;) {
    lock.unlock();
    if (request.stop && request.stop->ShouldStop() && socket->Descriptor() != -1) {
      socket->Close(true, kAbortReason);
      stopRequested = true;
    }
    lock.lock();
    if (state->finished) {
      if (stopRequested) {
        lock.unlock();
        return Result(request.stop->ShouldStop() ? C(Code::Cancel) : C(Code::SocketTimeout));
      }
      TransferOutcome outcome = std::move(state->outcome);
      // A peer that only trickled bytes, or kept the exchange past its deadline, was cut off:
      // the transfer timed out.
      if (cutOff && outcome.code != 0) outcome = Result(C(Code::SocketTimeout));
      const bool keep = !cutOff && outcome.code == 0 && (outcome.status == 200 || state->keepAlive);
      lock.unlock();
      if (!keep) socket->Close(true, kAbortReason);
      return outcome;
    }
    if (state->changed.wait_for(lock, tick, [&] { return state->finished; })) continue;
    if (!stopRequested && !cutOff && request.deadline && std::chrono::steady_clock::now() >= *request.deadline) {
      cutOff = true;
      socket->Close(true, kAbortReason);
    }
    if (stopRequested) {
      if (++ticks >= hardLimit) break;
    } else if (socket->Timeout() != 0) {
      if (!cutOff && trickle.Tick(state->bytes.load(std::memory_order_relaxed))) {
        cutOff = true;
        socket->Close(true, kAbortReason);
      }
      const std::uint32_t progress = state->progress.load(std::memory_order_relaxed);
      if (progress != lastProgress) {
        lastProgress = progress;
        ticks = 0;
      } else if (++ticks == limit) {
        socket->Close(true, kAbortReason);
      } else if (ticks >= hardLimit) {
        break;
      }
    }
  }
  lock.unlock();
  LeaveThread(*state);
  return Result(C(Code::SocketHang));
}

int AcceptExpiredVerifyCallback(int preverify, X509_STORE_CTX* context) {
  return X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED ? 1 : preverify;
}

namespace {

bool InStore(X509_STORE* store, X509* certificate) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (held && X509_cmp(held, certificate) == 0) return true;
  }
  return false;
}

// 1: accept, 0: let OpenSSL's error decide.
int CheckAgainstBundle(CertificateBundle& bundle, X509* certificate) {
  const bool strict = bundle.options.clientAuthStrict != 0;
  if (!bundle.trustStore) return strict ? 0 : 1;
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  if (untrusted && bundle.caCertificate) sk_X509_push(untrusted, bundle.caCertificate);
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  bool verified = false;
  X509* endEntity = nullptr;
  if (check && X509_STORE_CTX_init(check, bundle.trustStore, certificate, untrusted) == 1) {
    verified = X509_verify_cert(check) == 1;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(check);
    if (verified && chain && sk_X509_num(chain) > 0) {
      endEntity = sk_X509_value(chain, 0);
      X509_up_ref(endEntity);
    }
  }
  X509_STORE_CTX_free(check);
  sk_X509_free(untrusted);
  int answer = strict ? 0 : 1;
  if (verified && endEntity) {
    if (UsesCustomCertificateAuthority(endEntity)) {
      answer = 1;
    } else if (X509Certificate::IsServerSigningCertificate(certificate) ||
               X509Certificate::IsCustomServerTLSCertificate(endEntity)) {
      if (!InStore(bundle.trustStore, certificate)) X509_STORE_add_cert(bundle.trustStore, certificate);
      bundle.options.serverAccepted = 1;
      answer = 1;
    } else if (IsClientCertificateAuthority(certificate)) {
      bundle.options.serverAccepted = 1;
      answer = 1;
    }
  }
  X509_free(endEntity);
  return answer;
}

}  // namespace

int ClientAuthVerifyCallback(int preverify, X509_STORE_CTX* context) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* bundle = ssl ? static_cast<CertificateBundle*>(SSL_get_ex_data(ssl, CredentialSlot())) : nullptr;
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  if (bundle && certificate && CheckAgainstBundle(*bundle, certificate)) return 1;
  const int error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_NOT_YET_VALID) return 1;
  if (error == X509_V_ERR_CERT_HAS_EXPIRED && (!certificate || GetClientCertificateVersion(certificate) <= 0)) return 1;
  return preverify;
}
