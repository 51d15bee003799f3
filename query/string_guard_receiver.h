// StringGuardReceiver: compiles relevance text into one compiled expression, parsing every
// piece exactly as received (the text is already in the parse encoding). Relevance
// substitution, the compliance expressions and the fast queries ask through it.
#pragma once

#include "query/clause_guard_receiver.h"

class StringGuardReceiver : public ClauseGuardReceiver {
 public:
  // Drops every entry of the inspector caches, so that each text is answered afresh.
  explicit StringGuardReceiver(InspectorContext& context);

  void Receive(UText piece) override;
  void Close() override;
};
