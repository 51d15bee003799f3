#include "agent/client_certificate_setup.h"

#include <string>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"
#include "agent/registration/certificate_enrolment.h"
#include "agent/registration/key_exchange.h"
#include "agent/registration/registration_hooks.h"
#include "agent/registration/relay_host_text.h"
#include "agent/registration/relay_routes.h"
#include "crypto/client/client_authentication.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_verify_error.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_status.h"
#include "settings/client_folders.h"
#include "sites/content/background_evaluation.h"
#include "sites/gather/operator_sites.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "sites/site.h"

namespace {

void LogLine(const std::string& text) { LogMessage(UText(text)); }

bool Exists(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.kind != FileStatus::Absent;
}

// The expired certificate asks the relay of the stored selection for its successor, presenting
// itself: a relay that refreshes expired certificates knows the key by it.
bool RefreshExpiredCertificate(std::int64_t computerId, const FileLocation& masthead, const FileLocation& keyStorage) {
  try {
    const HostEntry& selected = SelectedRelayRecord();
    if (selected.name.AsUText().IsEmpty())
      ClientSettings::SetCurrentRelayToServer(false);
    else
      ClientSettings::SetCurrentRelay(false, UText(HostPortText(selected)));
    InstallExpiredClientAuthenticationMaterial(computerId, masthead, keyStorage);
    HttpConnectionSettings settings = MakeClientHttpConnectionSettings(false);
    std::string message;
    if (RequestClientCertificate(computerId, masthead, keyStorage, settings, false,
                                 ClientSettings::BuildRelayDownloadUrl().Text(), message, false)) {
      LogLine("Completed Client certificate update.");
      return true;
    }
    LogLine("Failed Client certificate update" + (message.empty() ? std::string() : ": " + message));
  } catch (...) {
    LogLine("Failed Client certificate update: " + DescribeCurrentException());
  }
  return false;
}

// The backup masthead kept beside the action-site masthead may be the one the certificate was
// issued under.
bool LoadWithBackupMasthead(std::int64_t computerId, const FileLocation& keyStorage) {
  const FileLocation& backup = GetActionMastheadBackupPath();
  if (!Exists(backup)) return false;
  LogLine("Trying backup masthead.");
  try {
    MastheadHeaderSet headers;
    PKCS7MessageSet signers;
    ParseAcceptedMastheadFile(backup, headers, signers);
    LoadClientAuthenticationMaterial(computerId, backup, keyStorage);
    LogLine("Backup client authentication setup succeeded.");
    return true;
  } catch (...) {
    LogLine("Client authentication setup failed: " + DescribeCurrentException());
    return false;
  }
}

// The stored material for the stored computer id; false when there is none to present.
bool LoadStoredMaterial(const FileLocation& masthead, const FileLocation& keyStorage, bool& expiredStop) {
  std::int64_t computerId = ClientSettings::GetComputerId();
  if (computerId == 0) {
    DiscardClientCertificate(keyStorage);
    return false;
  }
  try {
    LoadClientAuthenticationMaterial(computerId, masthead, keyStorage);
    return true;
  } catch (const X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>&) {
    if (RefreshExpiredCertificate(computerId, masthead, keyStorage)) return true;
    LogLine(
        "Client authentication setup failed: the current client certificate has expired. A manual certificate "
        "update is required for the client to resume operations.");
    expiredStop = true;
    return false;
  } catch (...) {
    LogLine("Client authentication setup failed: " + DescribeCurrentException());
  }
  if (LoadWithBackupMasthead(computerId, keyStorage)) return true;
  DiscardClientCertificate(keyStorage);
  return false;
}

}  // namespace

bool SetUpClientAuthentication(const FileLocation& masthead) {
  const FileLocation& keyStorage = ClientSettings::GetKeyStoragePath();
  bool loaded = false;
  bool expiredStop = false;
  try {
    if (Exists(KeyStorageFiles::In(keyStorage, KeyStorageFiles::kClientCertificate)))
      loaded = LoadStoredMaterial(masthead, keyStorage, expiredStop);
  } catch (...) {
    LogLine("Client authentication setup failed: " + DescribeCurrentException());
  }
  if (expiredStop) return false;
  if (loaded) return true;
  // Relay connections that demand client authentication verify the relay against this store.
  ClientAuthentication::ReloadCAStore(masthead);
  if (Site* mailbox = SiteList::FindMailboxSite()) {
    BackgroundEvaluation::DeleteSite(mailbox);
    LogLine("Removing client mailbox site since we have no keys.");
  }
  return true;
}

void InstallClientCertificateHooks() {
  InstallKeyExchangeHook();
  TheRegistrationHooks().createMailboxSite = CreateMailboxSite;
}
