// ReportSequenceData: the persistent map the report builder keeps between runs, from each
// reported item's key to the last sequence number sent for it, with a per-entry mark that
// says the entry was used by the current report run.
#pragma once

#include <cstdint>
#include <map>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

class ReportSequenceData {
 public:
  // Loads the file; never raises: a missing or damaged file keeps the entries read so far.
  explicit ReportSequenceData(const FileLocation& location);

  // True when the item has no entry; otherwise marks it and compares its stored sequence.
  bool IsUpToDate(UText itemName, std::uint32_t sequence);
  void Record(UText itemName, std::uint32_t sequence);
  void ClearMarks();
  void EraseUnmarked();
  // Drops the entry of `key`; false when it had none.
  bool Erase(std::uint64_t key);
  // Rewrites the file through a temporary file renamed over it. False when its place takes no
  // write (told once): the previous file stays, and the map is held in memory.
  bool Save() const;

  // "__" followed by digits: the number they form (wrapping); any other name: 0.
  static std::uint64_t KeyFromName(UText itemName);

  struct Entry {
    std::uint32_t sequence = 0;
    bool marked = false;
  };
  const std::map<std::uint64_t, Entry>& Entries() const { return entries_; }

 private:
  void Load();

  FileLocation location_;
  std::map<std::uint64_t, Entry> entries_;
};
