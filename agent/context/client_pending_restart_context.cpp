#include "agent/context/client_pending_restart_context.h"

#include <algorithm>

#include "agent/core/client_state.h"
#include "platform/files/storage_locations.h"
#include "relevance/engine/no_such_object.h"
#include "xml/content/pending_restart_list.h"

namespace {

class StoredBootTime : public BootTimeOption {
 public:
  std::string Get() const override { return ClientSettings::GetBootTime(); }
  void Set(const std::string& text) override { ClientSettings::SetBootTime(UText(text)); }
};

}  // namespace

PendingRestartList& AgentPendingRestartList() {
  // Kept to the end of the process: the action commands reach it through the installed pointer.
  static PendingRestartList* const list = [] {
    static StoredBootTime option;
    auto* made = new PendingRestartList(StorageLocations::NamedFolder(), option);
    PendingRestartList::SetInstance(made);
    return made;
  }();
  return *list;
}

std::size_t ClientPendingRestartContext::IsPending() {
  PendingRestartList& list = AgentPendingRestartList();
  if (!list.IsRestartPending()) return 0;
  return std::max<std::size_t>(list.Count(), 1);
}

bool ClientPendingRestartContext::IsPendingFor(UText name) { return AgentPendingRestartList().Contains(name); }

std::string ClientPendingRestartContext::NameAt(std::uint32_t index) {
  try {
    PendingRestartList& list = AgentPendingRestartList();
    if (!list.IsRestartPending()) throw NoSuchObject();
    return list.NameAt(index).ToStdString();
  } catch (...) {
    throw NoSuchObject();
  }
}
