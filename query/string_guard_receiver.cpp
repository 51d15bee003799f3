// The receiver whose text is already in the parse encoding: every piece goes to the parser as
// it is.
#include "query/string_guard_receiver.h"

StringGuardReceiver::StringGuardReceiver(InspectorContext& context) : ClauseGuardReceiver(context) { ExpireCaches(1); }

void StringGuardReceiver::Receive(UText piece) {
  if (parseOk_) Parse(piece);
}

void StringGuardReceiver::Close() {
  if (parseOk_) Parse(")");
}
