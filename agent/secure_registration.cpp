#include "agent/secure_registration.h"

#include <exception>

#include "agent/command_line_actions.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/relay_host_text.h"
#include "crypto/client/client_authentication.h"
#include "crypto/client/masthead_derived_keys_encryptor.h"
#include "crypto/client/system_derived_key_encryptor.h"
#include "crypto/pkcs7_message_set.h"
#include "data/url/url_info.h"
#include "platform/files/file_status.h"
#include "settings/client_folders.h"
#include "settings/masthead_key_marker.h"
#include "settings/retry_backoff.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

void AddListEntries(const std::string& text, std::vector<std::string>& candidates) {
  SeparatedList list(TrimBlanks(text), ';');
  for (; !list.IsEmpty(); list.DropFirst()) {
    const std::string entry = list.First();
    if (!TrimBlanks(entry).empty()) candidates.push_back(ClientSettings::BuildRelayFolderUrl(UText(entry)).Text());
  }
}

// The password of the setting's value: the value in the system-derived form or in the
// masthead-derived form (inside it or alone), else the value itself.
std::string PasswordOf(const std::string& value) {
  std::string password = value;
  try {
    password = TheSystemDerivedKeyEncryptor().Decrypt(UText(value));
  } catch (const std::exception&) {
    // Not in the system-derived form: taken as it is.
  }
  if (HasMastheadDerivedKeyMarker(UText(password)))
    password = GetMastheadDerivedKeysEncryptor(GetActionMastheadLocation()).Decrypt(UText(password));
  return password;
}

bool CredentialsInPlace() {
  FileStatus status;
  FileStatus::LStat(status,
                    KeyStorageFiles::In(ClientSettings::GetKeyStoragePath(), KeyStorageFiles::kClientCertificate));
  if (status.kind == FileStatus::Absent || ClientSettings::GetComputerId() == 0) return false;
  std::int64_t id = ClientSettings::GetComputerId();
  LoadClientAuthenticationMaterial(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath());
  return true;
}

}  // namespace

std::vector<std::string> SecureRegistrationCandidates() {
  std::vector<std::string> candidates;
  for (const std::string& server : {ClientSettings::GetRelayServer1(), ClientSettings::GetRelayServer2()})
    if (!server.empty()) candidates.push_back(server);
  AddListEntries(ClientSettings::GetTertiaryRelayList(), candidates);
  AddListEntries(ClientSettings::GetFailoverRelayList(), candidates);
  const std::string failover = ClientSettings::GetFailoverRelay();
  if (!failover.empty()) candidates.push_back(failover);
  return candidates;
}

std::string SecureRegistrationDefaultPort() {
  const std::string text = ReadFileAsStdString(GetActionMastheadLocation());
  MastheadHeaderSet headers;
  PKCS7MessageSet set;
  ParseAcceptedMasthead(UText(text), headers, set);
  const URLInfo url{headers.siteGatherUrl.Text()};
  return url.HasPort() ? std::to_string(url.Port()) : "52311";
}

bool RunSecureRegistration(UText value) {
  // The setting is a protected one: the settings store keeps it encrypted already, so it is
  // not written again in another form here.
  const std::string password = PasswordOf(value.ToStdString());
  if (CredentialsInPlace()) {
    EmitRelayAuthentication(UText("Aborting key exchange because valid credentials already exist."));
    return true;
  }
  const std::vector<std::string> candidates = SecureRegistrationCandidates();
  if (candidates.empty()) return false;
  const unsigned port = static_cast<unsigned>(std::stoul(SecureRegistrationDefaultPort()));
  ControlManager& control = ControlManager::Instance();
  for (const std::string& relay : candidates) {
    std::uint32_t tries = ClientSettings::GetRegisterAttemptCount();
    const std::int64_t minimum =
        static_cast<std::int64_t>(ClientSettings::GetRegisterAttemptMinDelaySeconds()) * kSecond;
    const std::int64_t maximum = std::max<std::int64_t>(
        static_cast<std::int64_t>(ClientSettings::GetRegisterAttemptMaxDelaySeconds()) * kSecond, minimum);
    RetryBackoff backoff(minimum, maximum, maximum);
    EmitRelayAuthentication(UText(std::to_string(tries) + " retries for relay " + relay + "."));
    while (tries > 0 && !control.IsStopping()) {
      if (backoff.NextAttemptTime() < SystemTimeMicroseconds()) {
        if (KeyExchangeWithRelay(password, relay, port)) return true;
        backoff.ScheduleNext(SystemTimeMicroseconds());
        --tries;
      }
      control.WaitForWork(1000, 250, 1);
    }
  }
  return false;
}
