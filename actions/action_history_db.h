// The local database of the actions the agent ran: one row per action, the latest state and the
// user's answer per activation, and whether a user hid an offer. Each object owns one
// connection; the agent and the UI session each hold their own to the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/sqlite_access.h"

class FileLocation;
class UIMessageQueue;

// Hears the corruption line of Open. No virtual destructor: loggers are never deleted through it.
class ActionHistoryLogger {
 public:
  virtual void Log(const std::string& text) = 0;

 protected:
  ~ActionHistoryLogger() = default;
};

// Writes to the agent's log.
class MainThreadActionHistoryLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string& text) override;
};

// The UI session's logger: each text goes to the session's message queue as a log line stamped
// with the local time, which the main thread writes to the agent's log.
class IOManActionHistoryLogger : public ActionHistoryLogger {
 public:
  explicit IOManActionHistoryLogger(UIMessageQueue& sessionQueue) : queue_(sessionQueue) {}
  void Log(const std::string& text) override;

 private:
  UIMessageQueue& queue_;
};

struct ActionHistoryState {
  std::uint16_t ActiveCount = 0;
  std::uint16_t Line = 0;
  std::string Script;
  std::string ScriptType;
  std::string UserName;
  std::int32_t Response = 0;
};

// An action's own row and the state row of its latest activation (counts 0 and an empty text
// when it has none).
struct LatestActionState {
  std::string Script;
  std::uint16_t TotalActiveCount = 0;
  std::uint16_t ActiveCount = 0;
  std::uint16_t Line = 0;
  std::string State;
};

struct ActionHistoryEntry {
  std::int64_t ActionID = 0;
  std::uint16_t TotalActiveCount = 0;
  std::uint16_t ActiveCount = 0;
  std::string State;
  std::string IssuerName;
  std::int64_t IssuedTime = 0;  // microseconds
  std::int64_t ChangeTime = 0;  // microseconds
  std::string ActionName;
  bool HadUserInterface = false;
  bool Trivial = false;
  bool IsOffer = false;
  bool IsGroup = false;
  std::string SubIDs;
  std::string MetaData;
};

struct HistoryTimeRange {
  std::int64_t start = 0;  // microseconds
  std::int64_t end = 0;
};

// A count, line or version read back outside its range.
class SQLiteIntegerOutOfRange : public std::out_of_range {
 public:
  SQLiteIntegerOutOfRange() : std::out_of_range("SQLite integer value out of range") {}
};

class ActionHistoryDB {
 public:
  static constexpr std::int64_t kSchemaVersion = 4;

  static ActionHistoryDB Open(const FileLocation& location, ActionHistoryLogger& logger);
  // Forgets that the quick check passed, as at the start of a process (tests).
  static void ResetIntegrityCheck();

  void StoreAction(std::int64_t id, const std::string& issuer, std::int64_t issuedTime, const std::string& name,
                   const std::string& script, const std::string& scriptType, bool hadUserInterface, bool trivial,
                   bool isOffer, bool isGroup, const std::string& subIds, const std::string& metadata);
  // Masks a secret setting's value in the scripts rows already hold (stored before they were
  // masked on the way in), zeroing the old texts in the file.
  void MaskStoredScripts();
  void SetHadUserInterface(std::int64_t id, bool flag);
  void RecordUserResponse(std::int64_t id, std::uint32_t totalActiveCount, std::int32_t response,
                          const std::string& userName);
  void StoreActionState(std::int64_t id, std::uint32_t totalActiveCount, std::uint32_t activeCount,
                        std::int64_t changeTime, std::uint16_t line, const std::string& state);
  void PurgeOlderThan(std::int64_t cutoff);
  // The action's own row (a start that did not happen): its state rows stay.
  void DeleteAction(std::int64_t id);
  void DeleteOffer(std::int64_t offerId);
  void SetOfferHidden(std::int64_t offerId, const std::string& userName, std::int32_t hidden);
  void OffersOfUser(const std::string& userName, std::set<std::int64_t>& ids);
  std::optional<bool> IsOfferHidden(std::int64_t offerId, const std::string& userName);
  bool ReadActionState(std::int64_t id, std::uint16_t totalActiveCount, ActionHistoryState& state);
  // The same join of the action's row with its state rows, on the id alone: the latest
  // activation's; false when the history holds no row of the action.
  bool ReadLatestActionState(std::int64_t id, LatestActionState& state);
  void QueryActionHistory(const HistoryTimeRange& range, std::vector<ActionHistoryEntry>& entries);

  sqlite3* Handle() const { return connection_.Handle(); }

 private:
  explicit ActionHistoryDB(SQLiteDatabase connection) : connection_(std::move(connection)) {}
  SQLiteDatabase connection_;
};

// The start-up purge's cutoff: `now` less `keepDays` days, saturating at the smallest time so
// that the largest setting keeps everything.
std::int64_t HistoryPurgeCutoff(std::int64_t now, std::uint32_t keepDays);

// The agent's shared connection: empty when the opening failed.
std::unique_ptr<ActionHistoryDB>& SharedActionHistory();
// The shared connection for a write: one the start could not open is tried again here; null
// while it cannot be (told once, as a failed write is).
ActionHistoryDB* SharedActionHistoryForWriting();
// A use of the shared connection failed (the file made unwritable while the agent runs, the
// disk full): told once with the path that refuses it (the file, a journal or the folder) and
// the failure, until a write works again. The actions go on without their history, and each
// later write tries it again.
void GoOnWithoutSharedActionHistory(const std::exception& failure);
// The failure was the disk's refusal for want of room (the database full, or a full disk).
bool SharedActionHistoryRefusedForRoom(const std::exception& failure);
// A write of the shared connection went through: a later refusal is told again.
void SharedActionHistoryWritten();
// Opens the shared connection (closing the one held) and purges from `apparentServerTime`;
// every failure leaves the holder empty or the history unpurged.
void OpenSharedActionHistory(std::int64_t apparentServerTime, std::uint32_t keepDays);
// The same purge of the shared connection once a day after the last (a clock set back starts
// the day again from `apparentServerTime`); true when it was due. A failure is logged.
bool PurgeSharedActionHistoryWhenDue(std::int64_t apparentServerTime, std::uint32_t keepDays);
namespace ActionHistory {
// The agent's start-up step: the same from the apparent server time and the keep-days option.
void OpenAndPurge();
// The service loop's daily step: a long-running agent's history keeps only the days kept, as
// one started each day would.
void PurgeWhenDue();
}  // namespace ActionHistory
