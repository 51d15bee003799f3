// The transfer runner of the request paths and its engine: one HTTP exchange runs on a thread
// of its own (the host-lookup thread) so that the caller can walk away from a name lookup that
// never returns, and so that an exchange without progress is cut off.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <openssl/x509.h>

#include "crypto/certificate_bundle.h"
#include "http/client/header_handler.h"
#include "http/client/request_heads.h"
#include "platform/files/file_location.h"
#include "platform/net/ip_address.h"
#include "platform/net/socket.h"
#include "platform/text_range.h"

class GetStopFunctor;

// Called with a progress phrase ("Looking up server", "Connecting to server", ...); 0 cancels.
using RequestStatusCallback = std::function<int(UText phrase)>;

// One exchange as a pass of a request asks for it. The pointers belong to the caller and are
// used only while the runner waits.
struct TransferRequest {
  bool retry = false;
  // The exchange is cut off as timed out here (none: no deadline of its own).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  HttpMethod kind = HttpMethod::Get;
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";
  const FileLocation* bodyFile = nullptr;      // null or empty: no body
  const FileLocation* responseFile = nullptr;  // null or empty: the body is dropped
  HeaderHandler* handler = nullptr;
  bool tls = false;
  bool upgraded = false;
  std::uint8_t tlsVersionStep = 0;
  bool tunnel = false;
  RequestStatusCallback statusCallback;
  GetStopFunctor* stop = nullptr;
  std::string authorization;
  std::string proxyAuthorization;
  std::string proxyHost;
  std::uint16_t proxyPort = 0;
  AddressFamilyMode ipPreference = IPv4ThenIPv6;
  CertificateBundle certificates;  // a copy; its options are the connection's security options
  FileLocation downloadTrustFile;  // empty: the engine's own
  bool downloadSkipVerification = false;
};

struct TransferOutcome {
  std::int32_t code = 0;
  std::uint32_t status = 0;
  std::string wwwAuthenticate;
  std::string proxyAuthenticate;
  std::string location;
  bool serverAccepted = false;  // the client-authentication check accepted the server
  // The relay's certificate is the deployment's relay certificate for the request's host: for
  // server use, under the bundle's trust store and the deployment's authority.
  bool relayVerified = false;
  // The exchange presented the client certificate and completed; the relay's alert refused it.
  bool certificatePresented = false;
  bool certificateRefused = false;
};

// Runs one exchange on `socket` (kept open afterwards only when the response allows reuse).
TransferOutcome RunTransfer(const TransferRequest& request, const std::shared_ptr<Socket>& socket);

void SetRequestTunnelCertificate(const FileLocation& location);
void SetRequestTrustFile(const FileLocation& location);
void SetRequestSkipVerification(bool skip);

// The runner's watchdog tick (100 ms); tests shorten it.
void SetTransferTick(std::chrono::milliseconds tick);
std::chrono::milliseconds TransferTick();

int ClientAuthVerifyCallback(int preverify, X509_STORE_CTX* context);
int AcceptExpiredVerifyCallback(int preverify, X509_STORE_CTX* context);
