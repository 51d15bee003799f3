// PendingRestartList (also known as RestartMarker): the names of whatever asked for a restart
// of the computer, kept in the XML file "__PendingRestartList" of a storage folder, and the
// boot time at which the restart was asked for (the global option "BootTime"). A restart is
// pending while the computer's boot time is still the stored one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/sys/process_facts.h"

// The store of the "BootTime" global option, kept by the agent core.
class BootTimeOption {
 public:
  virtual ~BootTimeOption() = default;
  // The option's text; empty when absent.
  virtual std::string Get() const = 0;
  virtual void Set(const std::string& text) = 0;
};

// The 24 characters of ctime_r for a time in seconds since 1970, in local time, without the
// line break: the form "BootTime" holds.
inline constexpr std::size_t kBootTimeTextLength = 24;
std::string BootTimeText(std::int64_t boot);

class PendingRestartList {
 public:
  static constexpr const char* kFileName = "__PendingRestartList";

  PendingRestartList(const FileLocation& folder, BootTimeOption& option,
                     const ProcessFacts& facts = SystemProcessFacts());

  // The list installed by the agent for the process; null until then.
  static void SetInstance(PendingRestartList* list);
  static PendingRestartList* Instance();

  // Reads the file once per object; when no restart is pending it deletes the file instead.
  // Failures leave an empty list and are not retried.
  void Refresh();
  // Whether the system's boot time is the stored one (the computer has not restarted since).
  bool BootTimeMatches() const;
  bool IsRestartPending();
  void SetPending();
  // Stores the current boot time as its ctime text in local time (empty when unknown). A
  // stored text of decimal seconds, as earlier agents wrote it, is still read.
  void MarkPending();
  // False while no restart is pending; otherwise whether a name equals `name` ignoring case.
  bool Contains(UText name);
  // std::out_of_range for an index not below the count.
  UText NameAt(std::uint32_t index);
  std::size_t Count();
  // Adds a name (once, ignoring case), marks the restart pending and rewrites the file.
  void Save(UText name);

 private:
  bool Holds(UText name) const;
  void Write() const;

  FileLocation file_;
  BootTimeOption& option_;
  const ProcessFacts& facts_;
  std::vector<std::string> names_;
  bool loaded_ = false;
};

using RestartMarker = PendingRestartList;
