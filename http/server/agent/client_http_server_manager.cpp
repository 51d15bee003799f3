#include "http/server/agent/client_http_server_manager.h"

#include <algorithm>
#include <atomic>

#include "actions/downloads/download_manager.h"
#include "agent/core/client_state.h"
#include "agent/core/option_groups.h"
#include "crypto/certificate_files.h"
#include "crypto/client/client_authentication.h"
#include "crypto/pem_texts.h"
#include "crypto/system_object_ids.h"
#include "http/server/agent/client_http_server.h"
#include "http/server/http_server_logger.h"
#include "http/server/tls_parameters.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "settings/client_option_table.h"
#include "text/charset/text_file.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

// Option ids of the table rows.
constexpr std::uint32_t kOmbrelEnabled = 54;
constexpr std::uint32_t kOmbrelIsPassive = 55;
constexpr std::uint32_t kMaxActiveFileDownloads = 101;
constexpr std::uint32_t kMaxConnections = 110;
constexpr std::uint32_t kMaxRequestLineLength = 111;
constexpr std::uint32_t kReadTimeOut = 112;
constexpr std::uint32_t kWriteTimeOut = 113;
constexpr std::uint32_t kThrottleKBPS = 114;
constexpr std::uint32_t kUseKeepAlive = 65;
constexpr std::uint32_t kHostName = 54;
constexpr std::uint32_t kBindAddressList = 55;

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

std::atomic<ClientHttpServerManager*> instance{nullptr};

constexpr std::int64_t kFirstRequestSeconds = 10;
// A peer on the network fetches at far more than this; a reader that takes a byte now and then
// loses its connection after the grace instead of holding it.
constexpr std::uint32_t kMinimumWriteRate = 4096;
constexpr std::int64_t kWriteRateGraceSeconds = 30;

FileLocation KeyStorageFile(std::string_view name) {
  return KeyStorageFiles::In(ClientSettings::GetKeyStoragePath(), name);
}

bool IsPresentRegularFile(const FileLocation& file) { return file.Exists() && file.IsRegularFile(); }

}  // namespace

void ApplyServerOptions(HTTPServerParameters& parameters) {
  parameters.enabled = GetBoolClientOption(kOmbrelEnabled) && !GetBoolClientOption(kOmbrelIsPassive);
  parameters.maxActiveFileDownloads = GetUIntClientOption(kMaxActiveFileDownloads);
  parameters.maxConnections = std::max(GetUIntClientOption(kMaxConnections), 2 * parameters.maxActiveFileDownloads);
  parameters.hostName = GetStringClientOption(kHostName);
  parameters.bindAddress = GetStringClientOption(kBindAddressList);
  parameters.maxRequestLineLength = static_cast<std::int32_t>(
      std::min<std::uint32_t>(GetUIntClientOption(kMaxRequestLineLength), 0x7fffffff));
  parameters.readTimeout = static_cast<std::int64_t>(GetUIntClientOption(kReadTimeOut)) * kMicrosecondsPerSecond;
  parameters.writeTimeout = static_cast<std::int64_t>(GetUIntClientOption(kWriteTimeOut)) * kMicrosecondsPerSecond;
  // Any host of the network reaches the peer server: connections that never get to a request
  // are closed soon, hold a quarter of the connections at most and give way to newcomers from
  // other addresses first; responses keep a minimum rate, and one address holds no more
  // connections than a quarter, or the downloads a peer makes at once when that is more.
  parameters.firstRequestTimeout = kFirstRequestSeconds * kMicrosecondsPerSecond;
  parameters.maxNewConnections = std::max<std::uint32_t>(1, parameters.maxConnections / 4);
  parameters.maxConnectionsPerAddress =
      std::max({std::uint32_t{1}, parameters.maxConnections / 4, parameters.maxActiveFileDownloads});
  parameters.minimumWriteRate = kMinimumWriteRate;
  parameters.writeRateGrace = kWriteRateGraceSeconds * kMicrosecondsPerSecond;
  parameters.throttleKBPS = GetUIntClientOption(kThrottleKBPS);
  parameters.useKeepAlive = GetBoolClientOption(kUseKeepAlive);
  parameters.useCertificate = false;
  parameters.tls13Minimum = false;
  parameters.acceptPlainHTTP = false;
}

ClientHttpServerManager& ClientHttpServerManager::Start(bool otherServicePresent, bool startPaused) {
  if (instance.load()) throw ExceptionPL(UText("ClientHttpServerManager already initialized"));
  auto* manager = new ClientHttpServerManager(otherServicePresent, startPaused);
  instance = manager;
  manager->BackgroundWorker::Start();
  manager->started_ = true;
  return *manager;
}

ClientHttpServerManager& ClientHttpServerManager::Instance() {
  ClientHttpServerManager* manager = instance.load();
  if (!manager) throw ExceptionPL(UText("ClientHttpServerManager not initialized yet"));
  return *manager;
}

bool ClientHttpServerManager::Exists() { return instance.load() != nullptr; }

ClientHttpServerManager::ClientHttpServerManager(bool otherServicePresent, bool startPaused)
    : BackgroundWorker(startPaused), logger_(HTTPServerLogger::Instance()), otherServicePresent_(otherServicePresent) {
  ApplySettings();
}

ClientHttpServerManager::~ClientHttpServerManager() {
  // Only a running worker acknowledges; one never started has nothing to wait for.
  RequestStop(started_ ? 30 : 0);
  ClientHttpServerManager* self = this;
  instance.compare_exchange_strong(self, nullptr);
}

void ClientHttpServerManager::ApplySettings() {
  ApplyServerOptions(parameters_);
  parameters_.listenPort = ClientSettings::GetListenPort();
  // Set from the action-site masthead when it is applied.
  parameters_.tls13Minimum = ClientSettings::GetSharedValues().mastheadConnectionValue != 0;
  // Peers fetch what the agent keeps for them, not what its own actions downloaded.
  parameters_.documentRoot = ClientDownloadManager::Instance().PeerCacheFolder();
  // The files registration stores, under the names it stores them by.
  parameters_.SSLCertificateFilePath = KeyStorageFile(KeyStorageFiles::kClientCertificate);
  parameters_.SSLPrivateKeyFilePath = KeyStorageFile(KeyStorageFiles::kClientKey);
  clientCAFile_ = KeyStorageFile(KeyStorageFiles::kClientCACertificate);
  chainFile_ = KeyStorageFile("__ClientCertificateChain.crt");
  customRootFile_ = KeyStorageFile(KeyStorageFiles::kCustomRootCertificate);
  parameters_.enabled = CanStart();
}

bool ClientHttpServerManager::CanStart() {
  if (!parameters_.enabled || otherServicePresent_) return false;
  if (!IsPresentRegularFile(parameters_.SSLCertificateFilePath)) {
    logger_.LogMessage("ClientHttpServerManager: could not start because the certificate is missing");
    return false;
  }
  if (!IsPresentRegularFile(clientCAFile_)) {
    logger_.LogMessage("ClientHttpServerManager: could not start because client CA is missing");
    return false;
  }
  if (!IsPresentRegularFile(parameters_.SSLPrivateKeyFilePath)) {
    logger_.LogMessage("ClientHttpServerManager: could not start because the private key is missing");
    return false;
  }
  return true;
}

bool ClientHttpServerManager::ReadCredentials(Credentials& credentials) {
  Credentials read;
  const auto failed = [&](const char* what) {
    const std::string cause = std::string("ClientHttpServer: Error reading ") + what + ": " + DescribeCurrentException();
    // The worker retries while the cause lasts; the log has it once.
    if (cause != credentialFailure_) logger_.LogError(UText(cause));
    credentialFailure_ = cause;
    return false;
  };
  try {
    read.certificate = ReadPEMObjectFromFile(parameters_.SSLCertificateFilePath);
  } catch (...) {
    return failed("client certificate file");
  }
  try {
    read.key = LoadPrivateKeyFile(parameters_.SSLPrivateKeyFilePath);
  } catch (...) {
    return failed("client private key file");
  }
  try {
    read.authority = ReadPEMObjectFromFile(clientCAFile_);
  } catch (...) {
    return failed("client CA file");
  }
  if (read.certificate && UsesCustomCertificateAuthority(read.certificate.get()) &&
      IsPresentRegularFile(customRootFile_)) {
    try {
      read.customRoot = ReadPEMObjectFromFile(customRootFile_);
    } catch (...) {
      return failed("client root file");
    }
  }
  credentials = std::move(read);
  credentialFailure_.clear();
  return true;
}

bool ClientHttpServerManager::ChainFileDiffers(const std::string& text) const {
  if (!IsPresentRegularFile(chainFile_)) return true;
  return ReadFileAsStdString(chainFile_) != text;
}

void ClientHttpServerManager::WriteChainFile(X509* certificate, X509* authority) {
  const std::string text = X509ToPEMString(certificate) + X509ToPEMString(authority);
  if (ChainFileDiffers(text)) WriteFileContents(UText(text), chainFile_);
}

unsigned ClientHttpServerManager::Run() {
  if (parameters_.enabled)
    Serve();
  else
    IdleUntilWoken();  // only ApplySettings, while paused, enables it; the resume wakes the worker
  const unsigned wait = UISessionCalls::PowerSaveLevel() != UIPowerSaveLevel::Normal ? 1000 : 100;
  // Credentials that cannot be read stay so until registration or an operator mends them.
  return credentialFailures_ == 0 ? wait : std::max(wait, FailureBackoffMilliseconds(credentialFailures_));
}

void ClientHttpServerManager::Serve() {
  Credentials credentials;
  const std::string before = credentialFailure_;
  if (!ReadCredentials(credentials)) {
    if (credentialFailure_ != before) logger_.LogMessage("ClientHttpServerManager: could not read client credentials");
    ++credentialFailures_;
    return;
  }
  credentialFailures_ = 0;
  WriteChainFile(credentials.certificate.get(), credentials.authority.get());
  ClientHttpServer server(masthead_, parameters_, stop_, credentials.customRoot.get());
  server.SetTLSContext(MakeSharedServerTLSContextFromChainFile(chainFile_, credentials.key.get(),
                                                               CipherListSetting::Instance().Copy(),
                                                               parameters_.tls13Minimum ? 1 : 0,
                                                               parameters_.requestClientCertificate));
  server.Run();
}

void ClientHttpServerManager::OnStopRequested() {
  logger_.LogMessage("ClientHttpServerManager requested to shutdown");
  stop_.Set();
}

void ClientHttpServerManager::OnPauseRequested() {
  logger_.LogMessage("ClientHttpServerManager requested to pause");
  stop_.Set();
}

void ClientHttpServerManager::SetPaused(bool paused) {
  if (paused) stop_.Reset();
  // A resume follows new settings and perhaps new key files: the next step tries at once.
  if (!paused) credentialFailures_ = 0;
  BackgroundWorker::SetPaused(paused);
}
