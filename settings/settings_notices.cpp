#include "settings/settings_notices.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

#include "text/strings/log_text.h"

namespace SettingsNotices {
namespace {

// More than a start-up's worth of refused or damaged files is nothing a reader of the log needs.
constexpr std::size_t kHeldLines = 16;

// The values already told; past this many, a value is told each time it is read.
constexpr std::size_t kToldValues = 256;

std::atomic<Writer> installed{nullptr};
std::mutex heldMutex;
std::vector<std::string> held;
std::mutex toldMutex;
std::set<std::string> told;

}  // namespace

void Install(Writer writer) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(heldMutex);
    installed.store(writer);
    if (writer) lines.swap(held);
  }
  for (const std::string& line : lines) writer(UText(line));
}

void Say(const std::string& line) {
  Writer writer = installed.load();
  if (!writer) {
    std::lock_guard lock(heldMutex);
    // Looked at again under the lock: a writer installed meanwhile takes the line after the held ones.
    writer = installed.load();
    if (!writer && held.size() < kHeldLines) held.push_back(line);
  }
  if (writer) writer(UText(line));
}

std::string Kept(const std::string& kept) { return kept + " is kept"; }

void SayUnusable(UText name, UText value, const std::string& wanted, const std::string& outcome) {
  std::string key = name.ToStdString();
  key += '\0';
  key.append(value.begin, value.Length());
  {
    std::lock_guard lock(toldMutex);
    if (told.count(key) != 0) return;
    if (told.size() < kToldValues) told.insert(std::move(key));
  }
  Say("The setting " + EscapeLogText(name).AsUText().ToStdString() + " holds \"" +
      EscapeLogText(value).AsUText().ToStdString() + "\", which is not " + wanted + ": " + outcome + ".");
}

}  // namespace SettingsNotices
