// The action fields of a content item's notation under the names the action manager uses:
// the record keeps them as numbered bytes, counters, words and times, and this is the one
// place that says which is which.
#pragma once

#include <cstdint>

#include "sites/content/notation_record.h"

namespace ActionNotation {

// Bits of the 16-bit action flag word.
namespace StateBits {
inline constexpr std::uint16_t Constrained = 0x0001;  // also: the status code is valid
inline constexpr std::uint16_t PendingRestart = 0x0002;
inline constexpr std::uint16_t PendingLogin = 0x0004;
inline constexpr std::uint16_t Running = 0x0400;
inline constexpr std::uint16_t Bit12 = 0x1000;
inline constexpr std::uint16_t Bit13 = 0x2000;
inline constexpr std::uint16_t ExitCodeValid = 0x4000;
}  // namespace StateBits

// The constraint code that says the action waits for a restart of the computer.
inline constexpr std::uint8_t kWaitingForRestart = 220;

inline std::uint16_t& Flags(NotationRecord& r) { return r.actionState; }
inline std::uint8_t& ConstraintCode(NotationRecord& r) { return r.actionByte1; }
// Runs of the action (the first-active count): one more each time it starts from inactive.
inline std::uint16_t& RunCount(NotationRecord& r) { return r.actionCounters[0]; }
// Starts within the current run (zeroed when the item becomes relevant again).
inline std::uint16_t& ActiveCount(NotationRecord& r) { return r.actionCounters[1]; }
inline std::uint16_t& CurrentLine(NotationRecord& r) { return r.actionCounters[2]; }
// The line reached when the action last ended (all ones while it runs).
inline std::uint16_t& FinalLine(NotationRecord& r) { return r.actionCounters[3]; }
inline std::uint32_t& Word(NotationRecord& r) { return r.actionWord; }
inline std::int64_t& StartTime(NotationRecord& r) { return r.actionTimes[0]; }
inline std::int64_t& EndTime(NotationRecord& r) { return r.actionTimes[1]; }
inline std::int64_t& SecondTime(NotationRecord& r) { return r.actionTimes[2]; }
// The distribution time of the download step (0: not drawn yet).
inline std::int64_t& ScheduledStartTime(NotationRecord& r) { return r.actionTimes[3]; }
// The exit code of the last waited-for process (valid with StateBits::ExitCodeValid).
inline std::uint32_t& ExitCode(NotationRecord& r) { return r.actionWords2[0]; }
inline std::uint32_t ExitCode(const NotationRecord& r) { return r.actionWords2[0]; }
// The largest total download size seen, in bytes; the stored word holds up to 4 GiB - 1.
inline std::uint64_t LargestDownloadSize(const NotationRecord& r) { return r.actionWords2[1]; }
inline void SetLargestDownloadSize(NotationRecord& r, std::uint64_t size) {
  r.actionWords2[1] = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

inline std::uint16_t Flags(const NotationRecord& r) { return r.actionState; }
inline std::uint16_t RunCount(const NotationRecord& r) { return r.actionCounters[0]; }
inline std::uint16_t ActiveCount(const NotationRecord& r) { return r.actionCounters[1]; }
inline std::uint16_t CurrentLine(const NotationRecord& r) { return r.actionCounters[2]; }
inline std::uint16_t FinalLine(const NotationRecord& r) { return r.actionCounters[3]; }

// Item flag bits the action code sets on the content item (mirrored in the notation).
namespace ItemBits {
inline constexpr std::uint32_t Leaf = 0x10;
inline constexpr std::uint32_t Action = 0x20;
inline constexpr std::uint32_t Group = 0x200;
inline constexpr std::uint32_t Expired = 0x400;
inline constexpr std::uint32_t Failed = 0x800;
inline constexpr std::uint32_t Bit14 = 0x4000;
inline constexpr std::uint32_t Bit16 = 0x10000;
inline constexpr std::uint32_t Bit17 = 0x20000;
inline constexpr std::uint32_t Bit18 = 0x40000;
}  // namespace ItemBits

// Whether the action has had its runs, by its notation's flag word and its item's flags. The
// relevance side marks an action of version-7 content whose runs have passed its reapplication
// limit (none without a limit); one still within its limit may be applied again while it stays
// relevant. Older content never gets that mark: there the item's failed bit, set when the action
// starts and kept when it ends still relevant or failed, says it has run.
inline constexpr std::uint16_t kRunsUsedUp = 0x0800;
inline bool HasHadItsRuns(std::uint16_t notationFlags, std::uint32_t itemFlags) {
  return (notationFlags & kRunsUsedUp) != 0 || (!(itemFlags & ItemBits::Bit14) && (itemFlags & ItemBits::Failed) != 0);
}

}  // namespace ActionNotation
