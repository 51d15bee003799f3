// The UTF-8 receiver: ASCII pieces go to the parser at once; a clause holding a byte from 0x80
// up is collected and converted to the local encoding as a whole when it closes, so that a
// character split between pieces converts correctly.
#include "query/evalq_guard_receiver.h"

#include <langinfo.h>

#include "text/charset/charset_strings.h"
#include "text/charset/text_encoding.h"
#include "text/strings/local_conversions.h"

namespace {

// The parser reads text in the character set of the process's character-type locale; a
// character that set cannot hold fails as a conversion, with the character it is.
CharacterSetResult ToLocalEncoding(UText utf8, ByteString& local) {
  if (LocaleIsUTF8()) {
    local = ByteString(utf8);
    return CharacterSetResult();
  }
  TextEncoding encoding(nl_langinfo(CODESET), InvalidCharacterAction::Stop, true);
  return encoding.FromUTF8(utf8, local);
}

}  // namespace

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
  ByteString local;
  CharacterSetResult converted;
  try {
    converted = ToLocalEncoding(UText(pending_), local);
  } catch (...) {
    parseOk_ = false;
    pending_.clear();
    throw;
  }
  pending_.clear();
  if (!converted.IsSuccess()) {
    parseOk_ = false;
    throw converted;
  }
  Parse(TextOf(local));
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
