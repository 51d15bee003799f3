#include "agent/registration/certificate_enrolment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include <openssl/x509v3.h>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/registration_send.h"
#include "agent/registration/relay_selection.h"
#include "crypto/certificate_files.h"
#include "crypto/client/certificate_request.h"
#include "crypto/client/client_authentication.h"
#include "crypto/x509_stack.h"
#include "crypto/x509_store.h"
#include "data/url/url_builder.h"
#include "http/client/fetch_with_stop.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/threads/main_thread.h"
#include "settings/client_folders.h"
#include "settings/debug_messages.h"
#include "text/charset/text_file.h"
#include "text/strings/log_text.h"

namespace {

constexpr std::int32_t kFatalCommunicationError = 31;
// No answer of a relay to a certificate request comes near it: a client certificate and its
// authorities take a few KiB.
constexpr std::uint64_t kMostAnswerBytes = 64 * 1024;
constexpr const char* kBegin = "-----BEGIN CERTIFICATE-----";
constexpr const char* kEnd = "-----END CERTIFICATE-----";

std::uint8_t ClientStopRequested(int) { return ControlManager::Instance().IsStopping() ? 1 : 0; }

struct Files {
  explicit Files(const FileLocation& folder)
      : folder(folder),
        request(In(KeyStorageFiles::kCertificateRequest)),
        response(In(KeyStorageFiles::kCertificateResponse)),
        certificate(In(KeyStorageFiles::kClientCertificate)),
        ca(In(KeyStorageFiles::kClientCACertificate)),
        key(In(KeyStorageFiles::kClientKey)),
        customRoot(In(KeyStorageFiles::kCustomRootCertificate)),
        certificateTmp(Tmp(KeyStorageFiles::kClientCertificate)),
        caTmp(Tmp(KeyStorageFiles::kClientCACertificate)),
        keyTmp(Tmp(KeyStorageFiles::kClientKey)),
        customRootTmp(Tmp(KeyStorageFiles::kCustomRootCertificate)) {}
  FileLocation In(std::string_view name) const { return KeyStorageFiles::In(folder, name); }
  FileLocation Tmp(std::string_view name) const { return KeyStorageFiles::In(folder, std::string(name) + ".tmp"); }

  FileLocation folder, request, response, certificate, ca, key, customRoot, certificateTmp, caTmp, keyTmp,
      customRootTmp;
};

// The exchange's files lie in the key storage folder; the action masthead's backup lies beside
// the masthead, in the installed folder or where the environment names it.
void Remove(const FileLocation& file) {
  if (StoredDoor::Names(StoredRow::KeyStorage, file))
    StoredDoor::Delete(StoredRow::KeyStorage, file);
  else if (const StoredEntry* row = StoredDoor::RowNaming(file))
    StoredDoor::Delete(row->row, file);
  else
    ActionPaths::ForceNonexistence(file, DefaultFileRetryLog());
}

void Move(const FileLocation& from, const FileLocation& to) {
  StoredDoor::Move(StoredRow::KeyStorage, from, StoredRow::KeyStorage, to);
}

bool Exists(const FileLocation& file) { return ExistsWithoutFollowing(file); }

// What the relay answered, or nothing when the answer file cannot be read.
std::string ReadText(const FileLocation& file) { return ReadFileIfReadable(file).value_or(""); }

// A new file of mode 0600 with these bytes.
void WritePrivateFile(const FileLocation& file, const std::string& bytes) {
  Remove(file);
  UnixPlatform::FileWritingPath out;
  try {
    StoredDoor::CreateNew(StoredRow::KeyStorage, file, out, 0600);
  } catch (const FileIOError&) {
    throw CertVerifyError();
  }
  if (!WriteAllRetryingEintr(out.descriptor, bytes.data(), bytes.size())) throw CertVerifyError();
}

// The key storage folder as it was before the exchange: copied aside first, put back unless the
// exchange commits. What the exchange deletes or moves before its new set has loaded therefore
// comes back when verification or loading fails. The copy's name is the exchange's own scratch:
// whatever stands there is cleared first, a folder whose mode shuts its owner out included, and a
// copy that something put in its way spoils is cleared and made once more.
class KeyStorageSnapshot {
 public:
  explicit KeyStorageSnapshot(const FileLocation& folder)
      : folder_(folder), saved_(folder.Text() + ".previous") {
    existed_ = ShowsFolder(folder_);
    Clear();
    if (!existed_) return;
    try {
      StoredDoor::CopyFolder(StoredRow::KeyStorage, folder_, StoredRow::KeyStorageSnapshot, saved_);
    } catch (const FileIOError&) {
      Clear();
      StoredDoor::CopyFolder(StoredRow::KeyStorage, folder_, StoredRow::KeyStorageSnapshot, saved_);
    }
  }
  ~KeyStorageSnapshot() {
    try {
      if (!committed_) {
        StoredDoor::Delete(StoredRow::KeyStorage, folder_);
        if (existed_) StoredDoor::Move(StoredRow::KeyStorageSnapshot, saved_, StoredRow::KeyStorage, folder_);
      }
    } catch (const std::exception& failure) {
      EmitDebugMessage(UText(std::string("KeyStorage: the previous folder could not be put back: ") + failure.what()));
    }
    try {
      Clear();
    } catch (const std::exception&) {
      // Told once by the door; the next exchange's snapshot takes its place.
    }
  }
  KeyStorageSnapshot(const KeyStorageSnapshot&) = delete;
  KeyStorageSnapshot& operator=(const KeyStorageSnapshot&) = delete;
  void Commit() { committed_ = true; }

 private:
  // Nothing at the copy's name: a folder the agent may not read or empty (mode 000) is given its
  // owner's rights back first, so that it can go with what is below it.
  void Clear() {
    FileStatus status;
    FileStatus::LStat(status, saved_);
    if (status.kind == FileStatus::Plain && S_ISDIR(status.target.st_mode) && (status.target.st_mode & 0700) != 0700)
      StoredDoor::SetMode(StoredRow::KeyStorageSnapshot, saved_, 0700);
    StoredDoor::Delete(StoredRow::KeyStorageSnapshot, saved_);
  }

  FileLocation folder_;
  FileLocation saved_;
  bool existed_ = false;
  bool committed_ = false;
};

// The exchange's own copy of the client material with its connection bytes.
CertificateBundle ExchangeBundle(bool withMaterial, std::uint8_t strict, std::uint8_t clientAuth) {
  CertificateBundle bundle;
  if (withMaterial) {
    bundle = GetClientAuthenticationMaterial();
  } else if (X509_STORE* store = ClientAuthentication::CAStore()) {
    bundle.SetTrustStore(DuplicateX509Store(store).release());
  }
  bundle.options.forceTLS = 1;
  bundle.options.clientAuthStrict = strict;
  bundle.options.clientAuth = clientAuth;
  bundle.options.serverAccepted = 0;
  return bundle;
}

// The status header read as a decimal number is 1.
bool StatusIsOne(const ZOZurevaHeaderHandler& handler) {
  const std::string value = handler.CapturedValue(0).ToStdString();
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto first = value.find_first_not_of('0');
  return first != std::string::npos && value.substr(first) == "1";
}

std::string HostName() {
  char buffer[1024] = {};
  if (::gethostname(buffer, 1023) != 0) return "no hostname";
  return buffer;
}

// One exchange with the stop check, the answer into `response` (an answer past its size or time
// bound fails the transfer); a hung socket asks the agent to stop (reason 31).
template <typename Request>
HttpResult Exchange(const Request& request, const FileLocation& response, HeaderHandler& handler,
                    HttpConnectionSettings& settings) {
  handler.bodyLimit = kMostAnswerBytes;
  handler.timeLimit = kStopRequestTimeLimit;
  FetchArguments arguments;
  arguments.responseFile = &response;
  arguments.handler = &handler;
  arguments.settings = &settings;
  const HttpResult result = HttpFetchWithStop(request, arguments, ClientStopRequested);
  if (result.code == TransferStatus::SocketHung) ControlManager::Instance().RequestStop(kFatalCommunicationError);
  return result;
}

// The agent's own certificate is an end entity for client authentication: a CA, or one whose
// usages leave out client authentication, is refused like an answer that does not verify.
void RequireClientUsage(X509* certificate) {
  if (X509_check_ca(certificate) != 0 || X509_check_purpose(certificate, X509_PURPOSE_SSL_CLIENT, 0) != 1)
    throw CertVerifyError();
}

// `certificate` verifies against `store` as it stands, through a chain none of whose members
// has expired.
bool ChainsToStore(X509_STORE* store, X509* certificate) {
  try {
    return NoneExpired(VerifyX509Certificate(store, certificate, nullptr, X509_PURPOSE_ANY).get());
  } catch (const std::exception&) {
    return false;
  }
}

// The relay's message in the answer's body, as a log line may carry it.
std::string ServerMessage(const Files& files) {
  if (!Exists(files.response)) return {};
  return EscapeLogText(UText(ReadText(files.response))).AsUText().ToStdString();
}

// The answer's message when the exchange failed: its body (unless it was refused for its size),
// else the transfer's text.
void FailureMessage(const Files& files, const HttpResult& result, const HeaderHandler& handler,
                    std::string& message) {
  message = handler.bodyRefused ? std::string() : ServerMessage(files);
  if (message.empty()) message = result.GetText().AsUText().ToStdString();
}

}  // namespace

void RefreshRelayCertificateNotificationHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  HeaderHandler::WriteRequestHeaders(request);
  request << UText("x-tvk-client-certificate-refreshed-notification: 1\r\n");
}

std::string CertificateRequestIdentifier(std::int64_t computerId) {
  return "-----BEGIN IDENTIFIER-----\r\nComputerID: " + std::to_string(computerId) + "\r\nHostname: " + HostName() +
         "\r\n-----END IDENTIFIER-----";
}

std::string EnrolmentUrl(const std::string& relayBaseUrl, const char* component,
                         const std::vector<std::pair<std::string, std::string>>& pairs, bool replaceQuery) {
  URLBuilder url{UText(relayBaseUrl)};
  URLPathEncoder path(&url);
  path.MakeAbsolute();
  path.AppendSegment(UText(component));
  path.Commit();
  URLQueryEncoder query(replaceQuery || !url.Query() ? UText() : url.Query()->AsUText(), &url);
  for (const auto& [name, value] : pairs) query.AppendPair(UText(name), query.EncodeFormValue(UText(value)).AsUText());
  query.Commit();
  return url.Compose().AsUText().ToStdString();
}

void SplitCertificateAnswer(const std::string& answer, const FileLocation& certificate, const FileLocation& ca,
                            const FileLocation& customRoot) {
  const FileLocation* targets[] = {&certificate, &ca, &customRoot};
  std::size_t from = 0;
  for (int block = 0; block < 3; ++block) {
    const auto begin = answer.find(kBegin, from);
    if (begin == std::string::npos) {
      if (block < 2) throw CertVerifyError();
      break;
    }
    const auto end = answer.find(kEnd, begin);
    if (end == std::string::npos) throw CertVerifyError();
    from = end + std::char_traits<char>::length(kEnd);
    WritePrivateFile(*targets[block], answer.substr(begin, from - begin) + "\n");
  }
}

bool InstallCertificateResponse(std::int64_t& computerId, const FileLocation& keyStorage,
                                const FileLocation& masthead, std::string& message, bool keyExchange,
                                bool hadMaterial, bool relayVerified) {
  AssertMainThread();
  const Files files(keyStorage);
  try {
    SplitCertificateAnswer(ReadText(files.response), files.certificateTmp, files.caTmp, files.customRootTmp);
    const OwnedX509 certificate = ReadPEMObjectFromFile(files.certificateTmp);
    try {
      CheckCertificateComputerId(computerId, certificate.get());
    } catch (const IncorrectComputerId&) {
      throw CertVerifyError();
    }
    RequireClientUsage(certificate.get());
    const OwnedX509 ca = ReadPEMObjectFromFile(files.caTmp);
    OwnedX509Stack chain = NewX509Stack();
    X509Stack::Push(chain.get(), ca.get());
    OwnedX509 root;
    if (Exists(files.customRootTmp)) root = ReadPEMObjectFromFile(files.customRootTmp);
    // Checked on a copy: a refused answer leaves nothing of its own in the store the relay
    // connections trust.
    if (keyExchange && !ClientAuthentication::CAStore()) throw CertVerifyError();
    OwnedX509Store store = keyExchange ? DuplicateX509Store(ClientAuthentication::CAStore())
                                       : BuildMastheadCAStoreForDigest(
                                             masthead, X509Certificate::SignatureDigest(certificate.get()));
    // An answer never supplies the anchor it is verified against, unless it came from a relay
    // the deployment vouches for or the anchor itself descends from the deployment's.
    const bool customRoot = root && (relayVerified || ChainsToStore(store.get(), root.get()));
    if (root && !customRoot) {
      LogMessage(UText("Custom root certificate refused: the relay's certificate is not the deployment's"));
      Remove(files.customRootTmp);
    }
    if (customRoot) X509Store::AddIfAbsent(store.get(), root.get());
    VerifyX509Certificate(store.get(), certificate.get(), chain.get(), X509_PURPOSE_ANY);
    if (keyExchange) {
      if (customRoot) X509Store::AddIfAbsent(ClientAuthentication::CAStore(), root.get());
      Move(files.keyTmp, files.key);
      Remove(files.In(KeyStorageFiles::kLegacyCertificate));
      Remove(files.In(KeyStorageFiles::kLegacyCACertificate));
      Remove(files.In(KeyStorageFiles::kLegacyCustomRootCertificate));
    } else {
      Move(files.certificate, files.In(KeyStorageFiles::kLegacyCertificate));
      Move(files.ca, files.In(KeyStorageFiles::kLegacyCACertificate));
      if (Exists(files.customRoot)) Move(files.customRoot, files.In(KeyStorageFiles::kLegacyCustomRootCertificate));
    }
    Move(files.certificateTmp, files.certificate);
    Move(files.caTmp, files.ca);
    if (customRoot) Move(files.customRootTmp, files.customRoot);
    LoadClientAuthenticationMaterial(computerId, masthead, keyStorage);
    return true;
  } catch (const std::exception& error) {
    if (message.empty()) message = error.what();
    if (!hadMaterial) Remove(files.certificate);
    return false;
  }
}

bool SendCertificateRequest(std::int64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
                            HttpConnectionSettings& settings, bool automatic, bool hadMaterial,
                            const std::string& relayBaseUrl, std::string& message) {
  AssertMainThread();
  const Files files(keyStorage);
  try {
    KeyStorageSnapshot snapshot(keyStorage);
    if (hadMaterial) {
      for (const FileLocation* file :
           {&files.response, &files.certificateTmp, &files.caTmp, &files.request, &files.keyTmp, &files.customRootTmp})
        Remove(*file);
    } else {
      StoredDoor::Delete(StoredRow::KeyStorage, keyStorage);
    }
    if (!ClientAuthentication::ReloadCAStore(masthead)) return false;
    const std::string identifier = CertificateRequestIdentifier(computerId);
    StoredDoor::MakeFolders(StoredRow::KeyStorage, keyStorage, 0700);
    CertificateRequest request;
    request.GenerateKey();
    request.Build(static_cast<std::uint64_t>(computerId));
    request.WriteKeyFile(files.keyTmp);
    WritePrivateFile(files.request, request.ToPEMText() + identifier);

    const LentCertificateBundle lent(settings, ExchangeBundle(hadMaterial, automatic ? 0 : 1, hadMaterial ? 1 : 0));
    const std::string url = EnrolmentUrl(relayBaseUrl, automatic ? "key-exchange" : "manual-key-exchange",
                                         {{"CertificateRefreshCapable", "1"}, {"CustomCACapable", "1"}}, false);
    PostHeaderHandler handler(UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                              UText("x-vantor-certificate-request"));
    const HttpResult result =
        Exchange(HttpTransaction(UText(url), files.request), files.response, handler, settings);
    if (result.code == TransferStatus::SocketHung) return false;
    if (result.IsSuccess() && StatusIsOne(handler)) {
      if (!InstallCertificateResponse(computerId, keyStorage, masthead, message, true, hadMaterial,
                                      settings.relayVerified))
        return false;
      snapshot.Commit();
      return true;
    }
    FailureMessage(files, result, handler, message);
    if (result.hasResponseStatus && result.responseStatus == 409) computerId = 0;
    return false;
  } catch (const std::exception& error) {
    if (message.empty()) message = error.what();
    return false;
  }
}

bool RequestClientCertificate(std::int64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
                              HttpConnectionSettings& settings, bool manual, const std::string& relayBaseUrl,
                              std::string& message, bool skipNotification) {
  AssertMainThread();
  const Files files(keyStorage);
  bool installed = false;
  try {
    KeyStorageSnapshot snapshot(keyStorage);
    for (const FileLocation* file : {&files.response, &files.certificateTmp, &files.caTmp}) Remove(*file);
    if (!ClientAuthentication::ReloadCAStore(masthead)) return false;
    const LentCertificateBundle lent(settings, ExchangeBundle(true, 0, 1));
    std::vector<std::pair<std::string, std::string>> pairs = {{"computer-id", std::to_string(computerId)},
                                                              {"CertificateRefreshCapable", "1"}};
    const std::string host = HostNameInfo().name.AsUText().ToStdString();
    if (!host.empty()) pairs.emplace_back("computer-dns", host);
    pairs.emplace_back("CustomCACapable", "1");
    const std::string url =
        EnrolmentUrl(relayBaseUrl, manual ? "manual-update-client-certificate" : "update-client-certificate", pairs,
                     true);
    ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"));
    const HttpResult result = Exchange(HttpClientSession(UText(url)), files.response, handler, settings);
    if (result.code == TransferStatus::SocketHung) return false;
    const bool answered = result.IsSuccess() && StatusIsOne(handler);
    if (answered) {
      installed =
          InstallCertificateResponse(computerId, keyStorage, masthead, message, false, true, settings.relayVerified);
      if (installed) {
        snapshot.Commit();
        Remove(GetActionMastheadBackupPath());
      }
    }
    if (!skipNotification && ClientSettings::IsLocalRelayOnly()) {
      try {
        RefreshRelayCertificateNotificationHeaderHandler notice;
        const HttpClientSession base{UText(relayBaseUrl)};
        FetchArguments noticeArguments;
        noticeArguments.handler = &notice;
        noticeArguments.settings = &settings;
        const HttpResult sent = HttpFetchWithStop(base, noticeArguments, ClientStopRequested);
        if (!sent.IsSuccess())
          LogMessage(UText("Error while notifying local relay of Client Certificate refresh: " +
                           sent.GetText().AsUText().ToStdString()));
      } catch (const std::exception& error) {
        LogMessage(UText(std::string("Error while notifying local relay of Client Certificate refresh: ") +
                         error.what()));
      }
    }
    if (answered) return installed;
    FailureMessage(files, result, handler, message);
    if (manual && result.hasResponseStatus && result.responseStatus == 404)
      message = "Selected relay does not support manual certificate update";
    return false;
  } catch (const std::exception& error) {
    if (message.empty()) message = error.what();
    return false;
  }
}

namespace {

template <typename Exchange>
bool OverProxyRoutes(const std::string& relayBaseUrl, const std::string& user, const std::string& password,
                     Exchange exchange) {
  RelayRouteList routes;
  BuildRouteList(relayBaseUrl, routes);
  std::vector<std::string> candidates = routes.Routes();
  if (candidates.empty()) candidates.emplace_back(":");
  bool done = false;
  for (const std::string& candidate : candidates) {
    const RouteProxy proxy = ParseRouteProxy(candidate);
    HttpConnectionSettings settings(UText(ProxySettings::GetUser()), UText(ProxySettings::GetPassword()),
                                    UText(ProxySettings::GetExtraCredential()), UText(user), UText(password),
                                    UText(proxy.host), proxy.port,
                                    static_cast<std::uint8_t>(ProxySettings::GetAuthMode()), 0,
                                    CachedIPCommunicationsMode());
    done = exchange(settings);
    if (done) break;
  }
  return done;
}

}  // namespace

bool RunCertificateRequestExchange(std::int64_t& computerId, const FileLocation& masthead,
                                   const FileLocation& keyStorage, const std::string& relayBaseUrl,
                                   const std::string& user, const std::string& password, std::string& message) {
  return OverProxyRoutes(relayBaseUrl, user, password, [&](HttpConnectionSettings& settings) {
    return SendCertificateRequest(computerId, masthead, keyStorage, settings, false, false, relayBaseUrl, message);
  });
}

bool RequestClientCertificateViaRelays(std::int64_t& computerId, const FileLocation& masthead,
                                       const FileLocation& keyStorage, const std::string& relayBaseUrl,
                                       const std::string& user, const std::string& password, std::string& message) {
  return OverProxyRoutes(relayBaseUrl, user, password, [&](HttpConnectionSettings& settings) {
    return RequestClientCertificate(computerId, masthead, keyStorage, settings, true, relayBaseUrl, message, false);
  });
}
