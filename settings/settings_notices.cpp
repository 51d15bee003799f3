#include "settings/settings_notices.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace SettingsNotices {
namespace {

// More than a start-up's worth of refused or damaged files is nothing a reader of the log needs.
constexpr std::size_t kHeldLines = 16;

std::atomic<Writer> installed{nullptr};
std::mutex heldMutex;
std::vector<std::string> held;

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

}  // namespace SettingsNotices
