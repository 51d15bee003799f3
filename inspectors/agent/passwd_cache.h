// The local users: the entries of "/etc/passwd", read straight from the file (no name
// services) into a cache that the engine's cache pass drops when the file changes, when a day
// has passed or when the clock runs backwards. The next use reads the file again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "relevance/engine/inspector_defined_error.h"

// One line of the file; the password field is not kept. Texts are UTF-8.
struct PasswdEntry {
  std::string name;
  std::int64_t userId = 0;
  std::int64_t groupId = 0;
  std::string comment;
  std::string home;
  std::string shell;
};

// A line with another number of fields than seven (and more than one).
class EtcPasswdParseError : public InspectorDefinedError {
 public:
  UText GetErrorText() const override;
  UText GetMessage() const override { return GetErrorText(); }
};

// The colon-separated fields of a line; the last field loses everything from its last line
// break on. An empty line gives no fields.
std::vector<std::string> SplitAtColons(UText line);

class PasswdCache {
 public:
  explicit PasswdCache(FileLocation file) : file_(std::move(file)) {}
  // A fixed path of the system ("/etc/passwd"), mapped under the root in use at every look:
  // entries read under one root are never handed out under another.
  static PasswdCache UnderRoot(std::string fixedPath);

  // The process's cache of "/etc/passwd", registered with the engine's cache pass.
  static PasswdCache& Process();

  // A copy of every entry in file order, loading the file first when the cache was cleared.
  // File, parse, numeral and encoding errors propagate, and the cache stays empty.
  std::vector<PasswdEntry> Entries();
  // Reads the file unless the cache holds it already. The entries are kept only when the
  // whole file parsed.
  void Load();
  // The cache pass at `now` (microseconds since 1970; the largest value drops everything).
  void Refresh(std::int64_t now);
  // True when the file's modification time differs from the one seen last, which it records.
  bool PasswdFileChanged();
  // How many times the cache was cleared: the local users' results are keyed by it, so that one
  // computed before a clearing is evaluated again and one after it is kept.
  std::uint64_t Clearings() const { return clearings_; }

 private:
  PasswdCache() = default;
  FileLocation File() const;

  FileLocation file_;
  std::string fixedPath_;  // empty when file_ is the file
  FileLocation loadedFrom_;
  std::vector<PasswdEntry> entries_;
  bool loaded_ = false;
  // Unset until the first clearing.
  std::optional<std::int64_t> lastCleared_;
  // Nanoseconds of the modification time seen last; unset when the file was missing or not
  // yet looked at.
  std::optional<std::int64_t> seenModification_;
  bool seen_ = false;
  std::uint64_t clearings_ = 0;
};
