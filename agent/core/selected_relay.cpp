// The selected relay records.
#include "agent/core/selected_relay.h"

#include "agent/core/relay_selection_triggers.h"

namespace {

struct Records {
  HostEntry selected;
  HostEntry previous;
};

Records& TheRecords() {
  static Records records;
  return records;
}

}  // namespace

HostEntry& SelectedRelayRecord() { return TheRecords().selected; }
const HostEntry& PreviousRelayRecord() { return TheRecords().previous; }

void RestoreSelectedRelay(const HostEntry& record) {
  TheRecords().selected = record;
  TheRecords().previous = record;
}

void RecordSelectedRelay(UText rootUrl, const HostEntry& record) {
  RestoreSelectedRelay(record);
  RelaySelectionTriggers::Instance().RelaySelectionSucceeded(rootUrl);
}
