// The argument tokenizer of the action commands: words separated by blanks, TABs, line breaks
// and the byte 0x08, with double-quoted phrases. With quotes kept, a token keeps its quotes and
// backslash-escaped quotes, so a command can tell quoted names apart and unquote them itself.
#pragma once

#include "platform/text_range.h"

struct ActionTokenCursor {
  const char* position = nullptr;
  const char* end = nullptr;

  // Starts over `text` and returns its first token.
  static UText First(ActionTokenCursor& cursor, UText text, bool keepQuotes);
  // The next token; an empty token means that no further argument exists (the cursor then
  // stays where it was).
  static UText Next(ActionTokenCursor& cursor, bool keepQuotes);
};
