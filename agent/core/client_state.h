// The agent's persistent facts about itself, kept as named values of the global option store
// ("Software\Vantor\MastrelClient\GlobalOptions" in the settings file): its computer id,
// registration and report counters, the versions it last saw, its clock shift and last relay
// selection, its folders and listen port, the gathering window, the last active action,
// restart and boot bookkeeping and the carbon-copy folders; and the full-report marker, the
// revocations and key storage paths and the replacement of the action-site masthead. This is
// the only place that knows their names, types, defaults and write rules. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

// A write of the global option store that the caller must know failed.
struct GlobalOptionStoreError : DebuggableException {};

namespace ClientSettings {

// Cached once it is not 0: a stored 0 is read again on every call.
std::int64_t GetComputerId();
// GlobalOptionStoreError (after a log line) when the write fails.
void SetComputerId(std::int64_t id);
// Registration's answer to a refused write of a new id when "_TVKClient_Register_StopOnFlushError"
// is off: the id is used for this life, with a line saying so.
void HoldComputerId(std::int64_t id);

// The held count while one is held (see HoldRegCount), else the stored one.
std::uint32_t GetRegCount();
// A failed write raises GlobalOptionStoreError unless the store shows the count anyway and
// "_TVKClient_Register_StopOnFlushError" is off. A count that is stored ends any held one.
void SetRegCount(std::uint32_t count);
// Registration's answer to a refused write when "_TVKClient_Register_StopOnFlushError" is off:
// the count is kept in memory, counted on from, and stored once the store takes it again.
void HoldRegCount(std::uint32_t count);
// Tries the writes of the held counts (the registration count, the report sequence numbers)
// again, each at most every ten seconds; true when none stays held.
bool StoreHeldCounts();

// Failures become debug messages; nothing is raised. A number the settings file refused is
// held like the registration count: read back from memory, so that no two reports carry it.
// Neither number goes back below the last one set in this life when the file is put back from
// an older copy, and the report number not below the one "ReportSequenceNext" gives at a start
// (see ReserveReportSequenceNumber); a setter, a client reset's among them, is taken as it is.
std::uint32_t GetReportSequenceNumber();
void SetReportSequenceNumber(std::uint32_t number);
std::uint32_t GetLastFullReportSequenceNumber();
void SetLastFullReportSequenceNumber(std::uint32_t number);
// Notes in "ReportSequenceNext" beside "ReportSequenceData", before report `number` is posted,
// that a later start goes on after it: the relay may take the report although the agent
// stops before it stores the next number, or the settings file refuses it. A note whose place
// takes no write is told once and held for this life: the report may still be posted (true).
bool ReserveReportSequenceNumber(std::uint32_t number);

// Each view is valid until the next call of the same getter.
UText GetLastClientVersion();
void SetLastClientVersion(UText version);
UText GetLastRelayVersion();
void SetLastRelayVersion(UText version);
UText GetLastRegistrationServerVersion();
void SetLastRegistrationServerVersion(UText version);

// The server identity of the last registration answer ("ServerId", "ServerName").
std::uint32_t GetServerId();
void SetServerId(std::uint32_t id);
std::string GetServerName();
void SetServerName(UText name);

// Microseconds, stored as whole seconds (truncated toward zero).
std::int64_t GetLastKnownClockShift();
void SetLastKnownClockShift(std::int64_t microseconds);
// False (and `time` untouched) when never stored.
bool GetLastRelaySelectTime(std::int64_t& time);
void SetLastRelaySelectTime(std::int64_t time);

// Read once per process; a missing name records the default folder.
const FileLocation& GetStoragePath();
const FileLocation& GetLibPath();

// 6603 until a stored port of at most 65534 is read; that one is kept.
std::uint16_t GetListenPort();
void SetListenPort(std::uint16_t port, UText text);
const std::string& GetListenPortText();

bool GetGatherManualOnly();
void SetGatherManualOnly(bool manualOnly);
bool GetGatherOnlyDuringUserPeriod();
// Seconds into the day.
std::uint32_t GetGatherUserPeriodStart();
std::uint32_t GetGatherUserPeriodEnd();

std::uint32_t GetPostponedActionRemindIntervalSeconds();
void SetPostponedActionRemindIntervalSeconds(std::uint32_t seconds);
std::int64_t GetPostponedActionRemindTime();
// The stored time in microseconds; false (and `time` untouched) when none is stored.
bool FindPostponedActionRemindTime(std::int64_t& time);
void SetPostponedActionRemindTime(std::int64_t time);

bool GetLastActiveActionComplete();
void SetLastActiveActionComplete(bool complete);
void SetLastActiveAction(std::int64_t id, std::uint32_t failureReason);
std::int64_t GetLastActiveActionId();
// The low 8 bits of the stored reason.
std::uint8_t GetLastActiveActionFailureReason();
bool GetLastActiveActionFailedState();
void SetLastActiveActionFailedState(bool failed);
void SetLastActiveActionLastWaitExitCode(std::uint32_t code, bool valid);
std::uint32_t GetLastActiveActionLastWaitExitCode();
bool GetLastActiveActionLastWaitExitCodeValid();

bool GetAttemptedRestart();
void SetAttemptedRestart(bool attempted);
std::string GetBootTime();
void SetBootTime(UText text);
std::string GetActionPostponedBootTime();
void SetActionPostponedBootTime(UText text);

// Empty when not configured; read once per process, never written.
const FileLocation& GetCarbonCopyPath();
const FileLocation& GetEncryptedCarbonCopyPath();
const FileLocation& GetRemoteQueryCarbonCopyPath();

// The marker "__fullReportNeeded" in the global folder; held in memory while its place takes no
// write (told once).
bool IsFullReportNeeded();
void SetFullReportNeeded(bool needed);
// "__revocations" in the global folder; "KeyStorage" in the storage path.
FileLocation GetRevocationsPath();
const FileLocation& GetKeyStoragePath();

// Copies `source` over the action-site masthead; false for an empty source or one of 4 GiB
// or more. FileItemError when the source does not exist.
bool InstallActionMasthead(const FileLocation& source);

}  // namespace ClientSettings
