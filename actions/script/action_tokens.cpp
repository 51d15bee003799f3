// Tokens of a command's argument text. Scanning starts on the token's first character, so a
// text that begins with a separator other than whitespace (0x08) gives an empty token at once,
// which ends every token loop.
#include "actions/script/action_tokens.h"

#include "platform/ascii.h"

namespace {

bool IsTokenSeparator(char c) { return c == ' ' || c == '\t' || c == '\x08' || c == '\n' || c == '\r'; }

}  // namespace

UText ActionTokenCursor::First(ActionTokenCursor& cursor, UText text, bool keepQuotes) {
  cursor.position = text.begin;
  cursor.end = text.end;
  return Next(cursor, keepQuotes);
}

UText ActionTokenCursor::Next(ActionTokenCursor& cursor, bool keepQuotes) {
  const char* p = cursor.position;
  const char* const end = cursor.end;
  while (p < end && WhitespaceSet().Contains(*p)) ++p;
  if (!(p < end)) return UText(p, p);

  cursor.position = p;
  const char* start = p;
  bool inQuotes = false;
  if (*p == '"') {
    inQuotes = true;
    if (!keepQuotes) start = p + 1;
    ++p;
  }
  while (p < end) {
    const char c = *p;
    if (!inQuotes) {
      if (c == '"') {
        inQuotes = true;
        // Without kept quotes only the quoted part is the token.
        if (!keepQuotes) start = p + 1;
      } else if (IsTokenSeparator(c)) {
        cursor.position = p;
        return UText(start, p);
      }
      ++p;
    } else if (!keepQuotes) {
      if (c == '"') {
        cursor.position = p + 1;
        return UText(start, p);
      }
      ++p;
    } else {
      if (c == '\\' && p + 1 < end && p[1] == '"') {
        p += 2;
        continue;
      }
      if (c == '"') inQuotes = false;
      ++p;
    }
  }
  cursor.position = end;
  return UText(start, end);
}
