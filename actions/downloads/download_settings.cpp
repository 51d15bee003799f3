// The snapshot's values and their one lock, set up by static initialisation with the values
// readers get before the first refresh.
#include "actions/downloads/download_settings.h"

#include "agent/core/client_options.h"
#include "agent/core/relay_urls.h"
#include "data/sharing/recursive_mutex.h"
#include "platform/files/storage_locations.h"

namespace {

struct Snapshot {
  RecursiveMutex lock;
  std::uint32_t retryLimit = 432;
  std::uint32_t retryMinutes = 1;
  std::uint32_t retryMaximumMinutes = 480;
  std::uint32_t limitBytesPerSecond = 0;
  bool dynamicThrottleEnabled = false;
  std::uint32_t dynamicThrottleMaximum = 0;
  std::uint32_t dynamicThrottleMinimum = 0;
  std::uint32_t dynamicThrottlePercentage = 0;
  std::uint64_t inactivityTimeout = 300000000;
  bool directRecovery = false;
  std::string throttleGroup;
  FileLocation storageFolder;
};

// Never destroyed: download jobs may still read it while the agent exits.
Snapshot& TheSnapshot() {
  static auto* snapshot = new Snapshot;
  return *snapshot;
}

template <typename T>
T Read(T Snapshot::*field) {
  Snapshot& s = TheSnapshot();
  ScopedRecursiveLock hold(s.lock);
  return s.*field;
}

template <typename T>
void Write(T Snapshot::*field, T value) {
  Snapshot& s = TheSnapshot();
  ScopedRecursiveLock hold(s.lock);
  s.*field = std::move(value);
}

}  // namespace

namespace DownloadSettings {

void SetRetryLimit(std::uint32_t value) { Write(&Snapshot::retryLimit, value); }
void SetRetryMinutes(std::uint32_t value) { Write(&Snapshot::retryMinutes, value); }
void SetLimitBytesPerSecond(std::uint32_t value) { Write(&Snapshot::limitBytesPerSecond, value); }
void SetThrottleGroup(const std::string& group) { Write(&Snapshot::throttleGroup, group); }

void SetDynamicThrottle(bool enabled, std::uint32_t maximum, std::uint32_t minimum, std::uint32_t percentage) {
  Snapshot& s = TheSnapshot();
  ScopedRecursiveLock hold(s.lock);
  s.dynamicThrottleEnabled = enabled;
  s.dynamicThrottleMaximum = maximum;
  s.dynamicThrottleMinimum = minimum;
  s.dynamicThrottlePercentage = percentage;
}

void SetInactivityTimeoutSeconds(std::uint32_t seconds) {
  Write(&Snapshot::inactivityTimeout, std::uint64_t{seconds} * 1000000);
}

void SetDirectRecovery(bool enabled) { Write(&Snapshot::directRecovery, enabled); }

void RefreshFromClientSettings() {
  SetRetryLimit(ClientSettings::GetDownloadRetryLimit());
  SetRetryMinutes(ClientSettings::GetDownloadRetryMinutes());
  SetLimitBytesPerSecond(ClientSettings::GetDownloadLimitBytesPerSecond());
  SetThrottleGroup(ClientSettings::GetThrottleGroup());
  SetDynamicThrottle(ClientSettings::GetDownloadDynamicThrottleEnabled(),
                     ClientSettings::GetDownloadDynamicThrottleMaxBytesPerSecond(),
                     ClientSettings::GetDownloadDynamicThrottleMinBytesPerSecond(),
                     ClientSettings::GetDownloadDynamicThrottlePercentage());
  SetInactivityTimeoutSeconds(ClientSettings::GetDownloadInactivityTimeout());
  SetDirectRecovery(ClientSettings::GetDownloadDirectRecovery());
}

std::uint32_t RetryLimit() { return Read(&Snapshot::retryLimit); }
std::uint32_t RetryMinutes() { return Read(&Snapshot::retryMinutes); }
std::uint32_t RetryMaximumMinutes() { return Read(&Snapshot::retryMaximumMinutes); }
std::uint32_t LimitBytesPerSecond() { return Read(&Snapshot::limitBytesPerSecond); }
bool DynamicThrottleEnabled() { return Read(&Snapshot::dynamicThrottleEnabled); }
std::uint32_t DynamicThrottleMaximum() { return Read(&Snapshot::dynamicThrottleMaximum); }
std::uint32_t DynamicThrottleMinimum() { return Read(&Snapshot::dynamicThrottleMinimum); }
std::uint32_t DynamicThrottlePercentage() { return Read(&Snapshot::dynamicThrottlePercentage); }
std::uint64_t InactivityTimeout() { return Read(&Snapshot::inactivityTimeout); }
bool DirectRecovery() { return Read(&Snapshot::directRecovery); }
std::string ThrottleGroup() { return Read(&Snapshot::throttleGroup); }

FileLocation StorageFolder() {
  Snapshot& s = TheSnapshot();
  ScopedRecursiveLock hold(s.lock);
  if (s.storageFolder.IsEmpty()) {
    try {
      s.storageFolder = StorageLocations::RequireStorageLocation();
    } catch (const UnsetStorageLocation&) {
      // None configured yet: the empty location, and the next read asks again.
    }
  }
  return s.storageFolder;
}

}  // namespace DownloadSettings
