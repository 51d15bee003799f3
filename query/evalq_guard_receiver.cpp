// The UTF-8 receiver: ASCII pieces go to the parser at once; a clause holding a byte from 0x80
// up is collected and converted to the local encoding as a whole when it closes, so that a
// character split between pieces converts correctly.
#include "query/evalq_guard_receiver.h"

#include "platform/local_text.h"

evalqGuardReceiver::evalqGuardReceiver(InspectorContext& context, bool refresh) : ClauseGuardReceiver(context) {
  if (refresh) ExpireCaches(0);
}

void evalqGuardReceiver::Receive(UText piece) {
  if (!parseOk_) return;
  if (!pending_.empty()) {
    pending_.append(piece.begin, piece.Length());
    return;
  }
  for (const char* p = piece.begin; p < piece.end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      pending_.assign(piece.begin, piece.Length());
      return;
    }
  }
  Parse(piece);
}

void evalqGuardReceiver::ParsePending() {
  if (pending_.empty()) return;
  std::string local;
  try {
    local = LocalText::UTF8ToLocal8Bit(UText(pending_));
  } catch (...) {
    parseOk_ = false;
    pending_.clear();
    throw;
  }
  pending_.clear();
  Parse(UText(local));
}

void evalqGuardReceiver::Close() {
  if (!parseOk_) return;
  ParsePending();
  Parse(")");
}

void evalqGuardReceiver::ReceiveEncoded(UText piece) {
  if (!parseOk_) return;
  ParsePending();
  Parse(piece);
}
