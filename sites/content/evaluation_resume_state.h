// The saved position of the background content walk: where it stopped in which file of which
// site, kept in one slot while an action is processed and in the other otherwise, so that an
// action's evaluation does not lose the walk's place. The background evaluation owns it and
// its background receiver reads and advances it.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/files/file_location.h"

class Site;
class MessageFile;

struct EvaluationResumeSlot {
  Site* site = nullptr;
  MessageFile* file = nullptr;
  // The byte offset reached in the file.
  std::uint32_t offset = 0;
  std::uint32_t word = 0;
  // Microseconds; the smallest value after a reset of the walk.
  std::int64_t modificationTime = 0;
  FileLocation location;

  bool IsEmpty() const { return site == nullptr; }
  void Clear() { *this = EvaluationResumeSlot(); }
  void Reset() {
    Clear();
    modificationTime = std::numeric_limits<std::int64_t>::min();
  }
};

struct EvaluationResumeState {
  // Slot 0 while an action is processed, slot 1 otherwise.
  EvaluationResumeSlot slots[2];
  std::uint32_t word = 0;
  bool processingAction = false;
  bool actionRestart = false;
  // Set when evaluation resumes inside a file: items before it are not evaluated again.
  std::uint32_t resumeOffset = 0;
  // How far the background receiver has come in the current file.
  std::uint32_t currentOffset = 0;

  EvaluationResumeSlot& Current() { return slots[processingAction ? 0 : 1]; }
  // Both slots empty, no restart, both offsets 0.
  void Attach() { *this = EvaluationResumeState(); }
};
