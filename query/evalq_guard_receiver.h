// evalqGuardReceiver: compiles relevance text arriving in UTF-8 pieces into one compiled
// expression. Pure-ASCII text is parsed as it comes; from the first piece with a byte from
// 0x80 up the clause is collected and converted to the local encoding when it closes.
#pragma once

#include <string>

#include "query/clause_guard_receiver.h"

class evalqGuardReceiver : public ClauseGuardReceiver {
 public:
  // `refresh`: expire the inspector caches' entries dated before now, with the context current.
  evalqGuardReceiver(InspectorContext& context, bool refresh);

  void Receive(UText piece) override;
  void Close() override;
  // A piece already in the parse encoding, parsed in place of the closing ")".
  void ReceiveEncoded(UText piece);

 private:
  void ParsePending();
  void DropPending() override { std::string().swap(pending_); }

  std::string pending_;
};
