// One accessor per client option that the other parts of the agent read, each named after
// the option's area and name, through the client option table (ids as the table numbers
// them). The table's notes are applied here: low 8 bits, the larger of two, 0 as no limit,
// a value read once per process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "settings/client_option_table.h"

namespace ClientSettings {

inline bool GetRegisterStopOnFlushError() { return GetBoolClientOption(4); }
inline bool GetCommListenEnable() { return GetBoolClientOption(8); }
inline bool GetCommWakeOnLanForwardingEnable() { return GetBoolClientOption(9); }
inline bool GetCommWakeOnLanForwardingDebugLogging() { return GetBoolClientOption(10); }
inline bool GetCommCommandPollEnable() { return GetBoolClientOption(11); }
inline bool GetRelayEnableAutomaticSelection() { return GetBoolClientOption(12); }
inline bool GetRelayPingMinimalRepetitionCounts() { return GetBoolClientOption(13); }
inline bool GetDownloadDirectOnFail() { return GetBoolClientOption(14); }
inline bool GetDownloadDirect() { return GetBoolClientOption(15); }
inline bool GetDownloadMirrorBypass() { return GetBoolClientOption(16); }
inline bool GetDownloadDynamicThrottleEnabled() { return GetBoolClientOption(17); }
inline bool GetRegistrationManagerRegisterWith51Relays() { return GetBoolClientOption(20); }
inline bool GetActionManagerLocaleEnable() { return GetBoolClientOption(21); }
inline bool GetActionManagerRPMConflictExists() { return GetBoolClientOption(26); }
inline bool GetActionManagerHasMainDialog() { return GetBoolClientOption(2); }
inline bool GetActionManagerUIActionRunningTopmost() { return GetBoolClientOption(30); }
inline bool GetActionManagerActionRunningTray() { return GetBoolClientOption(31); }
inline bool GetActionManagerSuppressCompletionDialog() { return GetBoolClientOption(43); }
inline bool GetCommSkipInternetActiveTest() { return GetBoolClientOption(22); }
inline bool GetResourceEnableSideLineOptimization() {
  static const bool value = GetBoolClientOption(23);
  return value;
}
inline bool GetResourceQuietEnable() { return GetBoolClientOption(24); }
inline bool GetRelaySelectAutomatic() { return GetBoolClientOption(27); }
inline bool GetLogTimestampsDetail() { return GetBoolClientOption(35); }
inline bool GetPersistentConnectionEnabled() { return GetBoolClientOption(53); }
inline bool GetOmbrelEnabled() { return GetBoolClientOption(54); }
inline bool GetOmbrelUseBroadcast() { return GetBoolClientOption(56); }
inline bool GetOmbrelDisableMulticast() { return GetBoolClientOption(58); }
inline bool GetCommForceHttpsOnRelay() { return GetBoolClientOption(61); }
inline bool GetDownloadUntrustedSites() { return GetBoolClientOption(62); }
inline bool GetDownloadIgnoreDefaultCaCerts() { return GetBoolClientOption(63); }
inline bool GetResourceGPSEnable() { return GetBoolClientOption(72); }
inline bool GetTVKRelayDMZChildEnable() { return GetBoolClientOption(74); }
inline bool GetTVKRelayPersistentConnectionOpenParent() { return GetBoolClientOption(75) || GetBoolClientOption(76); }
inline bool GetDMISysFirmwareDisable() { return GetBoolClientOption(77); }
inline bool GetCommForceNotVuzazuvedeEvaluation() { return GetBoolClientOption(78); }
inline bool GetDownloadDirectRecovery() { return GetBoolClientOption(79); }
inline bool GetDownloadFastHashVerify() { return GetBoolClientOption(80); }
inline bool GetDownloadResetOnRelaySwitch() { return GetBoolClientOption(82); }
inline std::uint32_t GetCommWakeOnLanForwardingPacketsPerSecond() { return GetUIntClientOption(26); }
inline std::uint32_t GetCommCommandPollIntervalSeconds() { return GetUIntClientOption(27); }
inline std::uint32_t GetRelaySelectIntervalSeconds() { return GetUIntClientOption(28); }
inline std::uint32_t GetPowerHistoryIdleThresholdSeconds() { return GetUIntClientOption(73); }
inline std::uint32_t GetPowerHistoryTrackingWindowDays() { return GetUIntClientOption(74); }
inline std::uint32_t GetPowerHistoryMonitorPollPeriodSeconds() { return GetUIntClientOption(75); }
inline std::uint32_t GetPowerHistoryForcedCleanupPeriodMinutes() { return GetUIntClientOption(76); }
inline std::uint32_t GetPowerHistoryMaximumNumberOfEvents() { return GetUIntClientOption(77); }
inline bool GetPowerHistoryEnablePowerHistory() { return GetBoolClientOption(37); }
inline std::uint32_t GetRelaySelectMinRetryIntervalSeconds() { return GetUIntClientOption(29); }
inline std::uint32_t GetRelaySelectMaxRetryIntervalSeconds() { return GetUIntClientOption(30); }
inline std::uint8_t GetRelaySelectMaximumTTLToPing() {
  return static_cast<std::uint8_t>(GetUIntClientOption(31) & 0xFF);
}
inline std::uint8_t GetRelaySelectManualMaximumTTLToPing() {
  return static_cast<std::uint8_t>(GetUIntClientOption(32) & 0xFF);
}
inline std::uint32_t GetRelaySelectPingDelayMicroSeconds() { return GetUIntClientOption(33); }
inline std::uint32_t GetRelaySelectMaxPingResponseMilliseconds() { return GetUIntClientOption(34); }
inline std::uint32_t GetRegisterAttemptMaxDelaySeconds() {
  return std::max(GetUIntClientOption(35), GetUIntClientOption(36));
}
inline std::uint32_t GetRegisterAttemptMinDelaySeconds() { return GetUIntClientOption(36); }
inline std::uint32_t GetRegisterAttemptCount() { return GetUIntClientOption(37); }
inline std::uint32_t GetRegisterAutomaticRoutesToTryBeforeFailover() { return GetUIntClientOption(38); }
inline std::uint32_t GetReportMinimumInterval() { return GetUIntClientOption(39); }
inline std::uint32_t GetReportMinimumAnalysisInterval() { return GetUIntClientOption(40); }
inline std::uint32_t GetDownloadRetryMinutes() { return GetUIntClientOption(41); }
inline std::uint32_t GetActionManagerOverrideTimeoutSeconds() { return GetUIntClientOption(133); }
inline std::uint32_t GetActionManagerCompletionDialogTimeoutSeconds() { return GetUIntClientOption(79); }
inline std::uint32_t GetDownloadRetryLimit() { return GetUIntClientOption(42); }
inline std::uint32_t GetDownloadChannelThreshold() { return GetUIntClientOption(43); }
inline std::uint32_t GetDownloadDynamicThrottleMaxBytesPerSecond() { return GetUIntClientOption(44); }
inline std::uint32_t GetDownloadDynamicThrottleMinBytesPerSecond() { return GetUIntClientOption(45); }
inline std::uint32_t GetDownloadDynamicThrottlePercentage() { return GetUIntClientOption(46); }
inline std::uint32_t GetDownloadLimitBytesPerSecond() { return GetUIntClientOption(47); }
inline std::uint32_t GetDownloadInactivityTimeout() { return GetUIntClientOption(48); }
inline std::uint32_t GetRelaySelectResistFailureIntervalSeconds() { return GetUIntClientOption(49); }
inline std::uint32_t GetDownloadUtilitiesCacheLimitMB() { return GetUIntClientOption(50); }
inline std::uint32_t GetDownloadDownloadsCacheLimitMB() { return GetUIntClientOption(51); }
inline std::uint32_t GetDownloadMinimumDiskFreeMB() { return GetUIntClientOption(52); }
inline std::uint32_t GetDownloadNormalStageDiskLimitMB() { return GetUIntClientOption(53); }
inline std::uint32_t GetDownloadPreCacheStageDiskLimitMB() { return GetUIntClientOption(54); }
inline std::uint32_t GetDownloadCheckAvailabilitySeconds() { return GetUIntClientOption(55); }
inline std::uint32_t GetRegisterIntervalSeconds() { return GetUIntClientOption(59); }
inline std::uint32_t GetCommTunnelRedirectionPort() { return GetUIntClientOption(60); }
inline std::uint32_t GetCommTunnelRedirectionDestinationPort() { return GetUIntClientOption(61); }
inline std::uint32_t GetLogDays() { return GetUIntClientOption(62); }
inline std::uint32_t GetLogMaxSize() { return GetUIntClientOption(63); }
inline std::uint32_t GetResourceQuietSeconds() { return GetUIntClientOption(64); }
inline std::uint32_t GetActionManagerForceShutdownAbandonMinutes() {
  const std::uint32_t minutes = GetUIntClientOption(65);
  return minutes == 0 ? 4294967295u : minutes;
}
inline std::uint32_t GetClientAPIPollingIntervalMilliseconds() { return GetUIntClientOption(69); }
inline std::uint32_t GetInspectorActiveDirectoryCacheMaxUsers() { return GetUIntClientOption(70); }
inline std::uint32_t GetInspectorActiveDirectoryRefreshSeconds() { return GetUIntClientOption(71); }
inline std::uint32_t GetInspectorActiveDirectoryUserRefreshSeconds() { return GetUIntClientOption(72); }
inline std::uint8_t GetPersistentConnectionRetryLimit() {
  return static_cast<std::uint8_t>(GetUIntClientOption(90) & 0xFF);
}
inline std::uint32_t GetPersistentConnectionRetryIntervalSeconds() { return GetUIntClientOption(91); }
inline std::uint32_t GetRelayChainDays() { return GetUIntClientOption(108); }
inline std::string GetCommWakeOnLanSubnetCidrOverride() { return GetStringClientOption(4); }
// Handed on, never logged.
inline std::string GetCommWakeOnLanForwardingSubnetPassword() { return GetStringClientOption(5); }
inline std::string GetActionManagerLocale(bool& exists) { return GetStringClientOptionIfSet(11, exists); }
inline std::string GetActionManagerOverrideDisposition(bool& exists) { return GetStringClientOptionIfSet(53, exists); }
inline std::string GetResourceQuietStartTime() { return GetStringClientOption(12); }
inline std::string GetActionManagerTrayMode() { return GetStringClientOption(27); }
inline std::string GetActionManagerBalloonMode() { return GetStringClientOption(28); }
inline std::string GetActionManagerSelfServiceApp() { return GetStringClientOption(31); }
inline std::string GetRegisterAffiliationSeekList() { return GetStringClientOption(33); }
// The registration password, from the protected file when the readable text is empty; handed
// on, never logged.
inline std::string GetSecureRegistration() { return GetStringClientOption(47); }
inline void SetSecureRegistration(UText text) { SetStringClientOption(47, text); }
// The gather URL of the maker's support site, fixed at build.
inline const std::string& GetSupportSiteGatherUrl() {
  static const std::string url = "http://support.vantor.invalid:52311/cgi-bin/gather.exe/vantorsupport";
  return url;
}
inline std::string GetInspectorBlacklist() { return GetStringClientOption(37); }
inline std::string GetPersistentConnectionSubnetCidrOverride() { return GetStringClientOption(41); }
inline std::string GetDownloadCaCertDirectory() { return GetStringClientOption(42); }
inline std::string GetDownloadCaCertPath() { return GetStringClientOption(43); }
inline std::string GetTVKRelayDMZParentRelay() { return GetStringClientOption(56); }
inline std::string GetDownloadDirectDomainlist() { return GetStringClientOption(57); }
inline std::string GetOmbrelExcludedSubnetList() { return GetStringClientOption(58); }
inline std::string GetDownloadDirectSubnetList() { return GetStringClientOption(59); }

// "_TVKClient_RelaySelect_UseMastheadApexrel" (boolean 64), read once; relay selection's
// detection of local services overrides the held value.
bool GetRelaySelectUseMastheadApexrel();
void SetRelaySelectUseMastheadApexrel(bool use);

}  // namespace ClientSettings
