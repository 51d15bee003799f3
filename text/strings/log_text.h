// Text that comes from outside the agent (a relay's answer, a peer, a LAN host, a UI client) on
// its way into a log line: it can neither start a line of its own nor make one grow without end.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// The most of an outside text that a log line carries, and of a whole line made of such texts.
inline constexpr std::size_t kLogTextLimit = 1024;
inline constexpr std::size_t kLogLineLimit = 4096;

// The text with CR, LF, the backslash and the other control bytes written as escapes ("\r",
// "\x07"), as are the bytes of no well-formed UTF-8 character ("\xff") and the characters that
// break, reorder or hide text for a Unicode-aware reader ("\u2028", "\u200e"); other text stays as
// it is. Past
// `limit` bytes (cut before a character that would not fit whole) the rest is left out and
// " ... (N bytes)" names the text's whole length.
AutoUString<UTF8> EscapeLogText(UText text, std::size_t limit = kLogTextLimit);

// Whether a log line of `text` is cut by CutLogLine.
inline bool IsOverlongLogLine(UText text, std::size_t limit = kLogLineLimit) { return text.Length() > limit; }
// A line the agent writes to a log, whatever it holds (a stored name or value of any length):
// past `limit` bytes, cut before a UTF-8 character that would not fit whole, the rest left out and
// " ... (N bytes)" naming the line's whole length.
std::string CutLogLine(UText text, std::size_t limit = kLogLineLimit);

// Whether `c` is a Unicode format character (general category Cf: the directional marks,
// embeddings and isolates, the zero-width characters, the soft hyphen, tag characters). The
// table is Unicode 15.0's; a test holds it against ICU's.
bool IsUnicodeFormatCharacter(char32_t c);
