// ClientHttpServerManager: the owner of the agent's HTTPS server. A background worker whose
// step reads the agent's certificate, key and authority from its key storage, writes the chain
// file, builds a ClientHttpServer over the peer cache and serves until its event is set (a
// pause or a stop). The agent core creates it paused, applies the settings while it is paused
// and resumes it when serving is enabled.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/keys.h"
#include "crypto/x509_certificate.h"
#include "http/server/http_server_parameters.h"
#include "platform/threads/background_worker.h"
#include "platform/threads/event.h"

class HTTPServerLogger;

class ClientHttpServerManager : public BackgroundWorker {
 public:
  // ExceptionPL "ClientHttpServerManager already initialized" when one exists. The settings
  // are applied before the worker starts.
  static ClientHttpServerManager& Start(bool otherServicePresent, bool startPaused);
  // ExceptionPL "ClientHttpServerManager not initialized yet" when none exists.
  static ClientHttpServerManager& Instance();
  static bool Exists();

  ClientHttpServerManager(bool otherServicePresent, bool startPaused);
  ~ClientHttpServerManager() override;

  void SetLocation(const FileLocation& masthead) { masthead_ = masthead; }
  // Re-reads the options, the listen port, the masthead's TLS 1.3 requirement, the peer cache
  // and the key files; decides enabled.
  void ApplySettings();
  bool IsEnabled() const { return parameters_.enabled; }

  const HTTPServerParameters& Parameters() const { return parameters_; }
  const FileLocation& ClientCAFile() const { return clientCAFile_; }
  const FileLocation& ChainFile() const { return chainFile_; }
  const FileLocation& CustomRootFile() const { return customRootFile_; }

  struct Credentials {
    OwnedX509 certificate;
    OwnedKey key;
    OwnedX509 authority;
    OwnedX509 customRoot;
  };
  // False when one of them cannot be read; the file's error is logged when it differs from
  // the last failure's.
  bool ReadCredentials(Credentials& credentials);
  // Writes the certificate and the authority into the chain file unless it holds exactly that.
  void WriteChainFile(X509* certificate, X509* authority);
  bool ChainFileDiffers(const std::string& text) const;

 protected:
  unsigned Run() override;
  void OnStopRequested() override;
  void OnPauseRequested() override;
  void SetPaused(bool paused) override;

 private:
  bool CanStart();
  void Serve();

  HTTPServerLogger& logger_;
  HTTPServerParameters parameters_;
  Event stop_;
  FileLocation masthead_;
  FileLocation clientCAFile_;
  FileLocation chainFile_;
  FileLocation customRootFile_;
  const bool otherServicePresent_;
  bool started_ = false;
  // The last failure to read the credentials (empty after a read that worked) and how many
  // steps in a row failed since the last resume; the worker thread's.
  std::string credentialFailure_;
  unsigned credentialFailures_ = 0;
};

// The settings' share of the parameters: the enabled flag (Ombrel on and not passive), the
// connection limit (the larger of MaxConnections and twice MaxActiveFileDownloads), host name,
// bind list, request-line limit, time-outs in microseconds, throttle and keep-alive; the
// certificate-files, lowest-protocol and self-signed flags cleared.
void ApplyServerOptions(HTTPServerParameters& parameters);
