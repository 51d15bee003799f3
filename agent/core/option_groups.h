// The client options that the agent copies into memory and refreshes together (resource and
// power-save values, peer sharing, the software scanner, fast queries, the HTTPS server), the
// action lock state, and the few process-wide values the agent's components exchange. Main
// thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "data/system/action_lock_values.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace ClientSettings {

// Evaluation modes of the resource group.
enum class ResourceMode : std::uint8_t { Idle = 0, Normal = 1, UserInterface = 2, FastHashVerify = 3 };

struct ResourceSettings {
  std::uint32_t workIdle = 10, sleepIdle = 480, workNormal = 0, sleepNormal = 0, workUI = 0, sleepUI = 0;
  std::uint32_t workFastHashVerify = 0, sleepFastHashVerify = 0, slowTrickleSleep = 0, interruptSeconds = 0;
  std::uint32_t actionPercent = 100, entitlement = 0, flushWorkingSetSeconds = 0;
  bool useCpuTime = true;
  bool powerSaveEnable = false, powerSaveDeepSleepEnable = false;
  // Minutes, as the option names give them.
  std::uint32_t powerSaveTimeouts[6] = {10, 20, 60, 720, 1440, 2880};
};

// Reads the resource options and the power-save settings, then runs the hook that the
// control manager installs for its own settings.
void LoadResourceSettings();
// Loaded on first use.
const ResourceSettings& GetResourceSettings();
void SetResourceMode(ResourceMode mode);
ResourceMode GetResourceMode();
// The mode's work time scaled by the action percent, at least 1; the sleep time likewise.
std::uint32_t GetWorkMilliseconds();
std::uint32_t GetSleepMilliseconds();
using ResourceSettingsHook = void (*)();
void InstallResourceSettingsHook(ResourceSettingsHook hook);

struct OmbrelSettings {
  bool isPassive = false;
  std::uint32_t priority = 0, responseTimeoutSeconds = 0, waitingRemoteTimeoutSeconds = 0,
                sendDownloadTimeoutSeconds = 0, multicastIntervalMilliseconds = 0;
  FileLocation debugOutPath;
  std::uint32_t maxLogSize = 0;
  bool useNoSpaceDownload = false;
  bool operator==(const OmbrelSettings&) const = default;
};
struct ScannerSettings {
  std::uint32_t sleepTime = 0, workTime = 0, interruptSeconds = 0, entitlement = 0;
  bool useCpuTime = true;
  std::uint32_t coolDown = 0;
  bool operator==(const ScannerSettings&) const = default;
};
struct QuerySettings {
  std::uint32_t idleTimeout = 0, sleepTime = 0, workTime = 0, interruptSeconds = 0, moMaxQueryTime = 0,
                nmoMaxQueryTime = 0;
  std::uint32_t reportEncryptionMode = 2;
  bool operator==(const QuerySettings&) const = default;
};
struct HttpServerSettings {
  bool ombrelEnabled = false;
  std::uint32_t maxConnections = 0;
  std::string hostName;
  std::uint32_t maxRequestLineLength = 0, readTimeOut = 0, writeTimeOut = 0, throttleKBPS = 0;
  std::string bindAddressList;
  bool useKeepAlive = false, ombrelIsPassive = false;
  bool operator==(const HttpServerSettings&) const = default;
};

// Each re-reads its group; true when a value changed.
bool RefreshOmbrelSettings();
bool RefreshScannerSettings();
bool RefreshQuerySettings();
bool RefreshHttpServerSettings();
const OmbrelSettings& GetOmbrelSettings();
const ScannerSettings& GetScannerSettings();
const QuerySettings& GetQuerySettings();
const HttpServerSettings& GetHttpServerSettings();

// "_TVKClient_Report_Encryption": 0 required, 1 optional, 2 otherwise (empty included).
std::uint32_t GetReportEncryptionMode();

// The action lock: "__LockState" holds "true" (value 0, locked without end), "false"
// (value 1) or the date-time until which actions are locked (value: that time).
inline constexpr std::int64_t kLockedWithoutEnd = ::kLockedIndefinitely;
inline constexpr std::int64_t kNotLocked = ::kNotLocked;
// False when there is no state. A text that is no state (too long, or no date-time) reads
// as locked without end and is logged, but kept: a damaged lock must not unlock actions.
bool ReadLockState(std::int64_t& value);
// Stamped with `effective` (microseconds).
void WriteLockState(std::int64_t value, std::int64_t effective);
// The masthead's default ("on", "off", or a number of seconds from now), held by the site
// initialisation, and written only when there is no lock state (stamped 0).
void SetMastheadLockDefault(UText text);
void ApplyMastheadLockDefault(std::int64_t now);
// The lock of older installations ("ActionLockExpire", "ActionLockEffective"), when there is
// no lock state.
void MigrateLockState();
// A lock until a time at or before `apparentServerTime` has ended: the state is cleared to
// "false" (stamped with that time) and logged. Run at each server time correction.
void CheckLockStateTime(std::int64_t apparentServerTime);
// "client" 0, "console" 1, anything else "nobody" 2; kept as "ActionLockController".
void SetActionLockController(UText text);
std::uint32_t GetActionLockController();

// "_TVKClient_EngineFailure_Time" (now) and "_TVKClient_EngineFailure_Content".
void RecordEngineFailure(UText content);
void RecordShutdownReason(UText text);
FileLocation GetTunnelCertificatePath();

// The values the agent's components hand each other.
struct SharedValues {
  bool highPriorityProcess = false;
  bool automaticKeyExchange = false;
  bool mastheadEncodingChanged = false;
  // The masthead's minimum TLS version step and its archive byte.
  std::uint8_t mastheadConnectionValue = 0;
  std::uint8_t mastheadArchiveValue = 0;
};
SharedValues& GetSharedValues();

// Texts the site initialisation lists, each once.
void AddListedText(UText text);
bool ContainsListedText(UText text);

// The two sets of site URLs; an entry "ALL" answers with `allFlag`.
void ReplaceSiteUrlSets(std::vector<std::string> setA, std::vector<std::string> setB);
bool IsSiteInSetA(UText url, bool allFlag);
bool IsSiteInSetB(UText url, bool allFlag);
bool IsSetANotEmpty();
const std::set<std::string>& SiteUrlSetA();
const std::set<std::string>& SiteUrlSetB();

}  // namespace ClientSettings
