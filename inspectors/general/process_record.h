// The value of the relevance type "process": a snapshot of one process's name and ids, taken
// from the process facts when the value is made; and the facts the process inspectors read,
// which tests replace by a fixture tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/sys/process_facts.h"

namespace ProcessInspectors {

class ProcessRecord {
 public:
  // `name` in the local 8-bit encoding; `pidText` the process's /proc entry name.
  ProcessRecord(std::string name, std::string pidText, std::int64_t parentId, std::int64_t userId,
                std::int64_t effectiveUserId);

  // The record of the listed process `pid`: "unnamed" with ids of -1 when its facts cannot
  // be read; none when the process has ended since it was listed.
  static std::optional<ProcessRecord> ForListedProcess(std::int64_t pid, const ProcessFacts& facts);
  // The record of process `pid`; none when its facts cannot be read.
  static std::optional<ProcessRecord> ForPid(std::int32_t pid, const ProcessFacts& facts);

  const std::string& Name() const { return name_; }
  const std::string& PidText() const { return pidText_; }
  std::int64_t ParentId() const { return parentId_; }
  std::int64_t UserId() const { return userId_; }
  std::int64_t EffectiveUserId() const { return effectiveUserId_; }
  // The pid text as a number; -1 when it is none.
  std::int32_t PidNumber() const { return pidNumber_; }

 private:
  std::string name_;
  std::string pidText_;
  std::int64_t parentId_;
  std::int64_t userId_;
  std::int64_t effectiveUserId_;
  std::int32_t pidNumber_;
};

// The facts the inspectors read: the system's, unless a scope below put others in place.
const ProcessFacts& InspectedProcessFacts();

// The first listed process, in listing order, whose record `matches` accepts; none when no
// process does. Processes that end while the listing is walked are left out.
std::optional<ProcessRecord> FirstListedProcess(const std::function<bool(const ProcessRecord&)>& matches);

class ScopedInspectedProcessFacts {
 public:
  explicit ScopedInspectedProcessFacts(const ProcessFacts& facts);
  ~ScopedInspectedProcessFacts();
  ScopedInspectedProcessFacts(const ScopedInspectedProcessFacts&) = delete;
  ScopedInspectedProcessFacts& operator=(const ScopedInspectedProcessFacts&) = delete;

 private:
  const ProcessFacts* saved_;
};

}  // namespace ProcessInspectors
