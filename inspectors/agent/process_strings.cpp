// Reading arguments and environments through the process facts, and the own environment
// through the C library's array; the texts arrive in the local encoding and leave as UTF-8.
#include "inspectors/agent/process_strings.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/sys/process_facts.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

extern char** environ;

namespace {

std::string ToUTF8(std::string_view local) { return std::string(ConvertLocal8BitToUTF8(UText(local)).AsUText().View()); }

// Splits "NAME=value" at its first "="; false for an entry without one or starting with it.
bool SplitEntry(std::string_view entry, std::string& name, std::string& value) {
  std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  name = ToUTF8(entry.substr(0, equals));
  value = ToUTF8(entry.substr(equals + 1));
  return true;
}

// The most the system's argument summary of a process holds.
constexpr std::size_t kArgumentSummaryLength = 80;

// The words of the process's argument summary: what the system keeps of a process whose
// argument vector is empty or cannot be read (a zombie, a kernel thread) is its name.
std::vector<std::string> ArgumentSummaryWords(std::int64_t pid, const ProcessFacts& facts) {
  ProcessRecord record;
  if (!facts.ReadProcess(pid, record)) {
    if (facts.ProcessExists(pid)) throw CmdLineArgReadError();
    throw NoSuchObject();
  }
  const std::string_view summary = std::string_view(record.name).substr(0, kArgumentSummaryLength);
  std::vector<std::string> words;
  for (std::size_t at = summary.find_first_not_of(' '); at != std::string_view::npos;
       at = summary.find_first_not_of(' ', at)) {
    const std::size_t end = std::min(summary.find(' ', at), summary.size());
    words.emplace_back(summary.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

void StringList::Load() {
  if (loaded_) return;
  std::vector<std::string> items;
  switch (facts_->ReadArguments(pid_, items)) {
    case ProcessStringsResult::Read:
      if (items.empty()) items = ArgumentSummaryWords(pid_, *facts_);
      break;
    case ProcessStringsResult::NoSuchProcess: throw NoSuchObject();
    case ProcessStringsResult::NotPermitted: throw InsufficientPrivileges();
    case ProcessStringsResult::ReadError: items = ArgumentSummaryWords(pid_, *facts_); break;
    case ProcessStringsResult::TooLarge: throw CmdLineArgsTooLarge();
  }
  items_ = std::move(items);
  loaded_ = true;
}

const std::string& StringList::ItemAt(std::uint32_t n) {
  Load();
  if (n < 1 || n > items_.size()) throw NoSuchObject();
  return items_[n - 1];
}

EnvironmentIterator::EnvironmentIterator() : cursor_(environ) {}

bool EnvironmentIterator::Next() {
  while (cursor_ && *cursor_) {
    const char* entry = *cursor_++;
    if (SplitEntry(entry, name_, value_)) return true;
  }
  Clear();
  return false;
}

void EnvironmentIterator::Clear() {
  std::string().swap(name_);
  std::string().swap(value_);
}

EnvironmentVariableMap OwnEnvironment() {
  EnvironmentVariableMap map;
  for (EnvironmentIterator it; it.Next();) map.emplace(it.Name(), it.Value());
  return map;
}

EnvironmentVariable FindEnvironmentVariable(const EnvironmentVariableMap& map, UText name) {
  auto found = map.find(std::string(name.View()));
  if (found == map.end()) throw NoSuchObject();
  return {found->first, found->second};
}

namespace ProcessEnvironment {

EnvironmentVariableMap Read(std::int32_t pid, const ProcessFacts& facts) {
  // Every thread that fills it stores the same id.
  static std::atomic<std::int32_t> ownPid{-1};
  if (ownPid.load(std::memory_order_relaxed) < 0) ownPid.store(static_cast<std::int32_t>(::getpid()), std::memory_order_relaxed);
  const std::int32_t own = ownPid.load(std::memory_order_relaxed);
  if (own < 0) throw ProcessEnvReadError();
  if (pid == own) return OwnEnvironment();

  std::vector<std::string> entries;
  switch (facts.ReadEnvironment(pid, entries)) {
    case ProcessStringsResult::Read: break;
    case ProcessStringsResult::NoSuchProcess: throw NoSuchObject();
    case ProcessStringsResult::NotPermitted: throw InsufficientPrivileges();
    case ProcessStringsResult::ReadError: throw ProcessEnvReadError();
    case ProcessStringsResult::TooLarge: throw ProcessEnvTooLarge();
  }
  EnvironmentVariableMap map;
  std::string name, value;
  for (const std::string& entry : entries) {
    if (SplitEntry(entry, name, value)) map.emplace(std::move(name), std::move(value));
  }
  return map;
}

}  // namespace ProcessEnvironment
