// DownloadSettings: the process-wide snapshot of the download settings. The action manager
// writes it from the client settings; download job threads and the download manager read it
// and never read the settings themselves. Each value is read and written whole under one lock;
// a reader of several values may see a refresh fall between two of its reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"

namespace DownloadSettings {

void SetRetryLimit(std::uint32_t value);
void SetRetryMinutes(std::uint32_t value);
void SetLimitBytesPerSecond(std::uint32_t value);
// The text is copied.
void SetThrottleGroup(const std::string& group);
void SetDynamicThrottle(bool enabled, std::uint32_t maximum, std::uint32_t minimum, std::uint32_t percentage);
// Stored as microseconds, in 64 bits.
void SetInactivityTimeoutSeconds(std::uint32_t seconds);
void SetDirectRecovery(bool enabled);

// The action manager's refresh from the client options, in the writers' order (main thread):
// the throttle group is the option when set, else the computer id.
void RefreshFromClientSettings();

std::uint32_t RetryLimit();
std::uint32_t RetryMinutes();
std::uint32_t RetryMaximumMinutes();
std::uint32_t LimitBytesPerSecond();
bool DynamicThrottleEnabled();
std::uint32_t DynamicThrottleMaximum();
std::uint32_t DynamicThrottleMinimum();
std::uint32_t DynamicThrottlePercentage();
std::uint64_t InactivityTimeout();
bool DirectRecovery();
// A copy, taken under the lock.
std::string ThrottleGroup();
// The agent's storage folder, looked up on the first read that finds one configured and then
// kept; the empty location while none is.
FileLocation StorageFolder();

}  // namespace DownloadSettings
