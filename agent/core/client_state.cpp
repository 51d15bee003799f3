// The client's persistent state in the global option store.
#include "agent/core/client_state.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "data/numerals/numerals.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/threads/main_thread.h"
#include "settings/client_folders.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"

namespace ClientSettings {

namespace {

constexpr std::uint16_t kDefaultListenPort = 6603;
constexpr std::uint32_t kStopOnFlushErrorOption = 4;  // boolean _TVKClient_Register_StopOnFlushError
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

UnixPlatform::UnixTVKSubsectionStore& Store() {
  AssertMainThread();
  return GlobalOptionsSection();
}

// A stored value that is no number takes the fallback, said once with the typed readers' line.
std::uint32_t ReadUInt(const char* name, std::uint32_t fallback) { return GetSettingUInt(Store(), UText(name), fallback); }

std::int64_t ReadInt64(const char* name, std::int64_t fallback) { return GetSettingInt64(Store(), UText(name), fallback, 0); }

bool ReadBool(const char* name) {
  bool exists = false;
  const bool value = Store().GetBool(UText(name), exists);
  return exists && value;
}

std::string ReadText(const char* name) {
  bool exists = false;
  std::string text = Store().GetText(UText(name), exists);
  return exists ? text : std::string();
}

// Seconds stored for a time in microseconds, truncated toward zero.
std::int64_t ToSeconds(std::int64_t microseconds) { return microseconds / 1000000; }

// Values the service loop asks for on every pass (the server version gates, the gather
// switches), read again only after the settings change.
struct HeldText {
  std::string text;
  std::uint64_t generation = 0;
};
struct HeldNumber {
  std::uint32_t value = 0;
  std::uint64_t generation = 0;
};

// A count the settings file refused to store: kept in memory, counted on from, and stored once
// the file takes writes again, so that no number goes out twice.
struct HeldCount {
  std::optional<std::uint32_t> value;
  std::chrono::steady_clock::time_point tried;
};

// The lowest value a sequence number reads back in this life: the last one set, and for the
// report number at least what "ReportSequenceNext" held at the start. A settings file put back
// from an older copy cannot take the numbering back below it.
struct SequenceFloor {
  std::uint32_t value = 0;
  // The older stored number the log last named, so that it is said once.
  std::optional<std::uint32_t> olderSaid;
};

struct State {
  std::int64_t computerId = 0;
  std::int64_t lastRelaySelectSeconds = 0;
  HeldCount regCount, reportSequence, lastFullReportSequence;
  SequenceFloor reportFloor, lastFullFloor;
  // What "ReportSequenceNext" holds; read at the first use of the report number.
  std::optional<std::uint32_t> reportNext;
  std::uint16_t listenPort = kDefaultListenPort;
  std::string listenPortText;
  HeldText lastClientVersion, lastRelayVersion, lastRegistrationServerVersion;
  HeldNumber gatherManualOnly, gatherOnlyDuringUserPeriod;
};

State& TheState() {
  static State state;
  return state;
}

// The text stays where it is while it is unchanged: an earlier answer still points at it.
UText HeldVersion(HeldText& held, const char* name) {
  if (SettingsChangedSince(held.generation)) {
    std::string text = ReadText(name);
    if (text != held.text) held.text = std::move(text);
  }
  return UText(held.text);
}

std::uint32_t HeldUInt(HeldNumber& held, const char* name, std::uint32_t fallback) {
  if (SettingsChangedSince(held.generation)) held.value = ReadUInt(name, fallback);
  return held.value;
}

const FileLocation& ReadOnce(std::optional<FileLocation>& slot, const char* name, const FileLocation& fallback,
                             bool recordFallback) {
  if (!slot) slot = GetSettingLocation(Store(), UText(name), fallback, recordFallback);
  return *slot;
}

void Hold(HeldCount& held, const char* name, std::uint32_t count) {
  if (!held.value)
    LogMessage(UText(std::string(name) + " " + std::to_string(count) +
                     " is kept in memory and stored once the settings file can be written again."));
  held.value = count;
  held.tried = std::chrono::steady_clock::now();
}

// Tries a held count's write again, at most every ten seconds; true when none stays held.
bool StoreHeld(HeldCount& held, const char* name) {
  if (!held.value) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - held.tried < std::chrono::seconds(10)) return false;
  held.tried = now;
  const std::uint32_t count = *held.value;
  if (!Store().SetUInt32(UText(name), count)) return false;
  Store().FlushSetting(UText(name));
  held.value.reset();
  LogMessage(UText(std::string(name) + " " + std::to_string(count) + " stored in GlobalOptions."));
  return true;
}

std::uint32_t ReadHeldOr(const HeldCount& held, const char* name, std::uint32_t fallback) {
  return held.value ? *held.value : ReadUInt(name, fallback);
}

// A report sequence number the file refused is held: the next report counts on from it rather
// than from the stored one, which an earlier report already carried.
void SetSequenceNumber(const char* name, std::uint32_t number, HeldCount& held) {
  const std::string failed = std::string(name) + " set failed.";
  const std::string flushFailed = std::string(name) + " flush failed.";
  try {
    if (!Store().SetUInt32(UText(name), number)) {
      EmitDebugMessage(UText(failed));
      Hold(held, name, number);
      return;
    }
    held.value.reset();
    Store().FlushSetting(UText(name));
  } catch (...) {
    EmitDebugMessage(UText(flushFailed));
  }
}

FileLocation GlobalFile(const char* name) { return FileLocation(StorageLocations::GlobalFolder(), UText(name)); }

bool ExistsUnfollowed(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.kind != FileStatus::Absent;
}

std::uint32_t NotBelow(SequenceFloor& floor, const char* name, std::uint32_t stored, HeldCount& held) {
  if (stored >= floor.value) {
    floor.olderSaid.reset();
    return stored;
  }
  if (floor.olderSaid != stored) {
    floor.olderSaid = stored;
    const std::string reached = std::to_string(floor.value);
    LogMessage(UText(std::string(name) + " " + std::to_string(stored) + " in the settings file is older than " +
                     reached + ", which the agent has reached: it goes on from " + reached + "."));
    // The file is made to tell the number again, for its readers and a later life.
    SetSequenceNumber(name, floor.value, held);
  }
  return floor.value;
}

// The data folder the start set, the fixed one before a start set any.
FileLocation StartStorageLocation() {
  try {
    return StorageLocations::RequireStorageLocation();
  } catch (const UnsetStorageLocation&) {
    return DefaultStorageLocation();
  }
}

// Why a stored folder is not `start`, "" when it is (the same text, or a path to the same folder).
std::string StoredFolderMismatch(const FileLocation& stored, const FileLocation& start) {
  if (stored == start) return std::string();
  if (stored.IsEmpty()) return "it is empty";
  FileStatus status;
  FileStatus::LStat(status, stored);
  if (status.kind == FileStatus::Absent) return "it is missing";
  if (status.kind == FileStatus::DanglingLink) return "it is a dangling link";
  if (!status.ShowsFolder()) return "it is no folder";
  FileStatus own;
  FileStatus::LStat(own, start);
  if (own.ShowsFolder() && own.target.st_dev == status.target.st_dev && own.target.st_ino == status.target.st_ino)
    return std::string();
  return "it is another folder";
}

// Beside "ReportSequenceData": the lowest number a report of a later life may carry, one line of
// decimal digits.
FileLocation ReportSequenceNextFile() { return StoredInventory::LocationOf(StoredRow::ReportSequenceNext); }
constexpr std::size_t kMostNextBytes = 16;
// The note runs one ahead of the settings file's number after a post whose number was not
// stored, and further while the file refused writes or after it was put back from an older
// copy; a note further ahead than this is damage (a wrapped number among it), not reports sent.
constexpr std::uint32_t kMostReportsAhead = 1000;

// Where the note went, as its line says it.
std::string SetNoteAside(const FileLocation& location) {
  try {
    return "moved aside to " + StoredDoor::MoveAside(StoredRow::ReportSequenceNext, location).NativePath();
  } catch (const FileIOError& error) {
    return std::string("left in place (") + std::strerror(error.Code()) + ") and written again before the next report";
  }
}

// A note far ahead of the settings file's number would make the next reports carry it, and past
// the largest number start again from 0: it is moved aside with one line, the file's number kept.
bool FarAheadOfTheSettings(const FileLocation& location, std::uint32_t next) {
  const std::uint32_t settings = ReadHeldOr(TheState().reportSequence, "ReportSequenceNumber", 1);
  if (next <= settings || next - settings <= kMostReportsAhead) return false;
  const std::string where = SetNoteAside(location);
  LogMessage(UText(location.NativePath() + " holds report number " + std::to_string(next) +
                   ", far ahead of ReportSequenceNumber " + std::to_string(settings) + " in the settings file: " +
                   where + "; the reports go on from " + std::to_string(settings) + "."));
  return true;
}

// The last number a report may carry is one below the top of the range: no number follows the
// top but 0, and a note of the top could keep no later life from carrying it again.
constexpr std::uint32_t kTopReportNumber = 4294967295u;

void WriteReportSequenceNext(std::uint32_t next);

// Numbering that reached the top of its range starts again from 1 with a full report, as a client
// reset starts it, said in one line, rather than go back to 0 unseen.
void StartNumberingAgain(const std::string& why) {
  LogMessage(UText(why + ": the numbering starts again from 1, with a full report."));
  State& state = TheState();
  state.reportFloor = SequenceFloor{1, {}};
  SetSequenceNumber("ReportSequenceNumber", 1, state.reportSequence);
  state.lastFullFloor = SequenceFloor{1, {}};
  SetSequenceNumber("LastFullReportSequenceNumber", 1, state.lastFullReportSequence);
  WriteReportSequenceNext(1);
  SetFullReportNeeded(true);
}

std::uint32_t ReportSequenceNext() {
  State& state = TheState();
  if (state.reportNext) return *state.reportNext;
  state.reportNext = 0;
  const FileLocation location = ReportSequenceNextFile();
  StoredFound found = StoredFound::Missing;
  std::optional<std::string> bytes;
  try {
    bytes = StoredDoor::ReadWhole(StoredRow::ReportSequenceNext, location, kMostNextBytes, &found);
  } catch (const FileIOError&) {
    found = StoredFound::Opened;
  }
  // Nothing there, or something of the wrong kind set aside with its line: written before the
  // next report.
  if (found == StoredFound::Missing || found == StoredFound::SetAside) return 0;
  std::string text = bytes.value_or(std::string());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::uint32_t next = 0;
  if (ParseDecimal32Strict(UText(text), next) != NumeralResult::Success) {
    LogMessage(UText(location.Text() + " holds no report number: it is written again before the next report."));
    return 0;
  }
  if (FarAheadOfTheSettings(location, next)) return 0;
  if (next == kTopReportNumber) {
    StartNumberingAgain(location.NativePath() + " holds report number " + std::to_string(next) +
                        ", the top of the range, after which no number follows but 0 (" + SetNoteAside(location) + ")");
    return *state.reportNext;
  }
  state.reportNext = next;
  state.reportFloor.value = std::max(state.reportFloor.value, next);
  return next;
}

// The number is this life's from now on, written or not: a place that takes no write is told
// once by the door, and the reports go on at their pace.
void WriteReportSequenceNext(std::uint32_t next) {
  StoredDoor::Write(StoredRow::ReportSequenceNext, ReportSequenceNextFile(), UText(std::to_string(next) + "\n"));
  TheState().reportNext = next;
}

}  // namespace

// A stored id that is no positive number is no computer the relay knows: the agent registers
// as a new computer, and says so once for the value.
static std::int64_t ReadComputerId() {
  bool exists = false;
  const std::int64_t id = Store().GetInt64(UText("ComputerId"), exists);
  if (exists && id >= 0) return id;
  TellValueNotTaken(Store(), UText("ComputerId"), "a computer id", "the agent registers as a new computer");
  return 0;
}

std::int64_t GetComputerId() {
  State& state = TheState();
  if (state.computerId == 0) state.computerId = ReadComputerId();
  return state.computerId;
}

void SetComputerId(std::int64_t id) {
  if (!Store().SetInt64(UText("ComputerId"), id)) {
    LogMessage(UText("Error writing computer id to GlobalOptions."));
    throw GlobalOptionStoreError();
  }
  TheState().computerId = id;
  EmitDebugMessage3(UText("Computer ID"), FormatSignedDecimal(id, 1));
}

void HoldComputerId(std::int64_t id) {
  TheState().computerId = id;
  LogMessage(UText("Computer id " + std::to_string(id) +
                   " is kept in memory: the agent goes on as this computer while its settings cannot be written."));
}

std::uint32_t GetRegCount() { return ReadHeldOr(TheState().regCount, "RegCount", 0); }

void SetRegCount(std::uint32_t count) {
  try {
    if (!Store().SetUInt32(UText("RegCount"), count)) {
      LogMessage(UText("Error writing RegCount to GlobalOptions."));
      throw GlobalOptionStoreError();
    }
    Store().FlushSetting(UText("RegCount"));
    TheState().regCount.value.reset();
    return;
  } catch (...) {
  }
  LogMessage(UText("Unable to flush RegCount to GlobalOptions"));
  const std::uint32_t stored = ReadUInt("RegCount", 0);
  if (GetBoolClientOption(kStopOnFlushErrorOption)) {
    LogMessage(UText("_TVKClient_Register_StopOnFlushError option set stop registration"));
    throw GlobalOptionStoreError();
  }
  if (stored != count) {
    LogMessage(UText("Error is confirmed.  Reading RegCount value from registry indicates value was not updated."));
    throw GlobalOptionStoreError();
  }
  LogMessage(UText("Reading RegCount value from registry indicates value was updated properly."));
  TheState().regCount.value.reset();
}

void HoldRegCount(std::uint32_t count) { Hold(TheState().regCount, "RegCount", count); }

bool StoreHeldCounts() {
  State& state = TheState();
  const bool regCount = StoreHeld(state.regCount, "RegCount");
  const bool sequence = StoreHeld(state.reportSequence, "ReportSequenceNumber");
  const bool full = StoreHeld(state.lastFullReportSequence, "LastFullReportSequenceNumber");
  return regCount && sequence && full;
}

std::uint32_t GetReportSequenceNumber() {
  ReportSequenceNext();
  State& state = TheState();
  if (const std::uint32_t stored = ReadHeldOr(state.reportSequence, "ReportSequenceNumber", 1);
      stored == kTopReportNumber)
    StartNumberingAgain("ReportSequenceNumber " + std::to_string(stored) +
                        " in the settings file is the top of the range, after which no number follows but 0");
  return NotBelow(state.reportFloor, "ReportSequenceNumber",
                  ReadHeldOr(state.reportSequence, "ReportSequenceNumber", 1), state.reportSequence);
}

void SetReportSequenceNumber(std::uint32_t number) {
  // Only a count past the top gives 0 (a client reset starts from 1): after a post of the last
  // number, or the relay's count of the reports it took.
  if (number == 0 || number == kTopReportNumber) {
    StartNumberingAgain("The next report number would be " + std::to_string(number) +
                        (number == 0 ? ", past the top of the range" : ", the top of the range"));
    return;
  }
  const std::uint32_t next = ReportSequenceNext();
  State& state = TheState();
  state.reportFloor = SequenceFloor{number, {}};
  SetSequenceNumber("ReportSequenceNumber", number, state.reportSequence);
  // Numbering that starts again (a client reset) starts again after a restart too.
  if (number < next) WriteReportSequenceNext(number);
}

bool ReserveReportSequenceNumber(std::uint32_t number) {
  if (number >= ReportSequenceNext()) WriteReportSequenceNext(number + 1);
  return true;
}

std::uint32_t GetLastFullReportSequenceNumber() {
  State& state = TheState();
  return NotBelow(state.lastFullFloor, "LastFullReportSequenceNumber",
                  ReadHeldOr(state.lastFullReportSequence, "LastFullReportSequenceNumber", 1),
                  state.lastFullReportSequence);
}

void SetLastFullReportSequenceNumber(std::uint32_t number) {
  State& state = TheState();
  state.lastFullFloor = SequenceFloor{number, {}};
  SetSequenceNumber("LastFullReportSequenceNumber", number, state.lastFullReportSequence);
}

UText GetLastClientVersion() { return HeldVersion(TheState().lastClientVersion, "LastClientVersion"); }
void SetLastClientVersion(UText version) { Store().SetText(UText("LastClientVersion"), version); }
UText GetLastRelayVersion() { return HeldVersion(TheState().lastRelayVersion, "LastRelayVersion"); }
void SetLastRelayVersion(UText version) { Store().SetText(UText("LastRelayVersion"), version); }
UText GetLastRegistrationServerVersion() {
  return HeldVersion(TheState().lastRegistrationServerVersion, "LastRegistrationServerVersion");
}
void SetLastRegistrationServerVersion(UText version) {
  Store().SetText(UText("LastRegistrationServerVersion"), version);
}

std::uint32_t GetServerId() { return ReadUInt("ServerId", 0); }
void SetServerId(std::uint32_t id) { Store().SetUInt32(UText("ServerId"), id); }
std::string GetServerName() { return ReadText("ServerName"); }
void SetServerName(UText name) { Store().SetText(UText("ServerName"), name); }

std::int64_t GetLastKnownClockShift() {
  bool exists = false;
  // An unsigned text that holds a negative shift reads back as its signed value.
  const std::int64_t seconds = Store().GetInt64(UText("LastKnownClockShift"), exists, kAcceptUnsigned64);
  return exists ? seconds * 1000000 : 0;
}

void SetLastKnownClockShift(std::int64_t microseconds) {
  Store().SetUInt64(UText("LastKnownClockShift"), static_cast<std::uint64_t>(ToSeconds(microseconds)));
}

bool GetLastRelaySelectTime(std::int64_t& time) {
  State& state = TheState();
  if (state.lastRelaySelectSeconds == 0) {
    bool exists = false;
    const std::int64_t seconds = Store().GetInt64(UText("LastRelaySelectTime"), exists);
    state.lastRelaySelectSeconds = exists ? seconds : 0;
    if (!exists) {
      // A stored time that is no number counts as none.
      TellValueNotTaken(Store(), UText("LastRelaySelectTime"), "a number", SettingsNotices::Kept("0"));
      return false;
    }
  }
  time = state.lastRelaySelectSeconds * 1000000;
  return true;
}

void SetLastRelaySelectTime(std::int64_t time) {
  TheState().lastRelaySelectSeconds = ToSeconds(time);
  Store().SetInt64(UText("LastRelaySelectTime"), ToSeconds(time));
}

// The start took its data folder (its lock, settings and logs) from the fixed location: a
// stored path that names anything else, a folder moved away or a hand edit, would split the
// reports and keys from the rest. It is told once, and the start's folder is used and recorded.
const FileLocation& GetStoragePath() {
  static std::optional<FileLocation> slot;
  if (slot) return *slot;
  const FileLocation start = StartStorageLocation();
  const FileLocation& stored = ReadOnce(slot, "StoragePath", start, true);
  const std::string problem = StoredFolderMismatch(stored, start);
  if (problem.empty()) return stored;
  // Recorded before it is told: a life ended right after the line does not tell it again.
  Store().SetLocation(UText("StoragePath"), start);
  Store().FlushSetting(UText("StoragePath"));
  LogMessage(UText("StoragePath \"" + stored.DisplayText() +
                   "\" in GlobalOptions is not the data folder this start uses (" + problem + "): the agent uses " +
                   start.DisplayText() + " and records it."));
  slot = start;
  return *slot;
}

const FileLocation& GetLibPath() {
  static std::optional<FileLocation> slot;
  return ReadOnce(slot, "LibPath", DefaultLibLocation(), true);
}

std::uint16_t GetListenPort() {
  State& state = TheState();
  if (state.listenPort != kDefaultListenPort) return state.listenPort;
  const std::uint32_t port = GetSettingUIntInRange(Store(), UText("ListenPort"), 0, 65534, kDefaultListenPort);
  state.listenPort = static_cast<std::uint16_t>(port);
  return state.listenPort;
}

void SetListenPort(std::uint16_t port, UText text) {
  State& state = TheState();
  state.listenPort = port;
  state.listenPortText = text.ToStdString();
  Store().SetUInt32(UText("ListenPort"), port);
}

const std::string& GetListenPortText() { return TheState().listenPortText; }

bool GetGatherManualOnly() { return HeldUInt(TheState().gatherManualOnly, "GatherManualOnly", 0) != 0; }
void SetGatherManualOnly(bool manualOnly) { Store().SetUInt32(UText("GatherManualOnly"), manualOnly ? 1 : 0); }
bool GetGatherOnlyDuringUserPeriod() {
  return HeldUInt(TheState().gatherOnlyDuringUserPeriod, "GatherOnlyDuringUserPeriod", 0) != 0;
}
std::uint32_t GetGatherUserPeriodStart() { return ReadUInt("GatherUserPeriodStart", 21600); }
std::uint32_t GetGatherUserPeriodEnd() { return ReadUInt("GatherUserPeriodEnd", 79200); }

std::uint32_t GetPostponedActionRemindIntervalSeconds() {
  return ReadUInt("PostponedActionRemindIntervalSeconds", 1800);
}
void SetPostponedActionRemindIntervalSeconds(std::uint32_t seconds) {
  Store().SetUInt32(UText("PostponedActionRemindIntervalSeconds"), seconds);
}
std::int64_t GetPostponedActionRemindTime() { return ReadInt64("PostponedActionRemindTime", 0) * 1000000; }
bool FindPostponedActionRemindTime(std::int64_t& time) {
  bool exists = false;
  const std::int64_t seconds = Store().GetInt64(UText("PostponedActionRemindTime"), exists);
  if (exists) time = seconds * 1000000;
  return exists;
}
void SetPostponedActionRemindTime(std::int64_t time) {
  Store().SetInt64(UText("PostponedActionRemindTime"), ToSeconds(time));
}

bool GetLastActiveActionComplete() { return ReadBool("LastActiveActionComplete"); }
void SetLastActiveActionComplete(bool complete) { Store().SetBool(UText("LastActiveActionComplete"), complete); }

void SetLastActiveAction(std::int64_t id, std::uint32_t failureReason) {
  Store().SetInt64(UText("LastActiveActionId"), id);
  Store().SetUInt32(UText("LastActiveActionFailureReason"), failureReason);
}

std::int64_t GetLastActiveActionId() { return ReadInt64("LastActiveActionId", 0); }
std::uint8_t GetLastActiveActionFailureReason() {
  return static_cast<std::uint8_t>(ReadUInt("LastActiveActionFailureReason", 0) & 0xFF);
}
bool GetLastActiveActionFailedState() { return ReadBool("LastActiveActionFailedState"); }
void SetLastActiveActionFailedState(bool failed) { Store().SetBool(UText("LastActiveActionFailedState"), failed); }

void SetLastActiveActionLastWaitExitCode(std::uint32_t code, bool valid) {
  Store().SetUInt32(UText("LastActiveActionLastWaitExitCode"), code);
  Store().SetBool(UText("LastActiveActionLastWaitExitCodeValid"), valid);
}
std::uint32_t GetLastActiveActionLastWaitExitCode() { return ReadUInt("LastActiveActionLastWaitExitCode", 0); }
bool GetLastActiveActionLastWaitExitCodeValid() { return ReadBool("LastActiveActionLastWaitExitCodeValid"); }

bool GetAttemptedRestart() { return ReadBool("AttemptedRestart"); }
void SetAttemptedRestart(bool attempted) { Store().SetBool(UText("AttemptedRestart"), attempted); }
std::string GetBootTime() { return ReadText("BootTime"); }
void SetBootTime(UText text) { Store().SetText(UText("BootTime"), text); }
std::string GetActionPostponedBootTime() { return ReadText("ActionPostponedBootTime"); }
void SetActionPostponedBootTime(UText text) { Store().SetText(UText("ActionPostponedBootTime"), text); }

const FileLocation& GetCarbonCopyPath() {
  static std::optional<FileLocation> slot;
  return ReadOnce(slot, "CarbonCopyPath", FileLocation(), false);
}
const FileLocation& GetEncryptedCarbonCopyPath() {
  static std::optional<FileLocation> slot;
  return ReadOnce(slot, "EncryptedCarbonCopyPath", FileLocation(), false);
}
const FileLocation& GetRemoteQueryCarbonCopyPath() {
  static std::optional<FileLocation> slot;
  return ReadOnce(slot, "RemoteQueryCarbonCopyPath", FileLocation(), false);
}

// The marker as this life last set it, held when its place takes no write.
std::optional<bool>& HeldFullReportMarker() {
  static std::optional<bool> held;
  return held;
}

bool IsFullReportNeeded() {
  if (const std::optional<bool>& held = HeldFullReportMarker()) return *held;
  const FileLocation marker = StoredInventory::LocationOf(StoredRow::FullReportMarker);
  // Only a file is the marker: what else stands there goes aside by the rule when it is next set.
  return StoredInventory::IsOfKind(marker, StoredKind::RegularFile, StoredLinks::NeverFollow);
}

void SetFullReportNeeded(bool needed) {
  const FileLocation marker = StoredInventory::LocationOf(StoredRow::FullReportMarker);
  const bool stored = needed ? StoredDoor::Touch(StoredRow::FullReportMarker, marker)
                             : StoredDoor::Remove(StoredRow::FullReportMarker, marker);
  if (stored)
    HeldFullReportMarker().reset();
  else
    HeldFullReportMarker() = needed;
}

FileLocation GetRevocationsPath() { return GlobalFile("__revocations"); }

const FileLocation& GetKeyStoragePath() {
  static const FileLocation location = StoredInventory::LocationOf(StoredRow::KeyStorage);
  return location;
}

bool InstallActionMasthead(const FileLocation& source) {
  FileStatus status;
  FileStatus::LStat(status, source);
  if (status.kind == FileStatus::Absent) throw FileItemError(source, ENOENT);
  const std::uint64_t size = static_cast<std::uint64_t>(status.target.st_size);
  if (size == 0 || size >= kFourGiB) return false;
  // The installed masthead lies where the installation (or TVKClientActionMastheadPath) put it.
  FileRetryLog log;
  ActionPaths::ForceCopyFile(source, GetActionMastheadLocation(), log);
  return ExistsUnfollowed(GetActionMastheadLocation());
}

}  // namespace ClientSettings
