// The one-line texts of IPS package data: action lines of the catalog parts (an action name,
// then name=value words separated by blanks, a value possibly in double quotes and holding
// blanks: depend fmri=pkg:/a type=require) and the quote-aware splitter they rest on. Pieces
// are ranges into the caller's text; nothing is copied or unescaped.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/text_range.h"

// Attribute name to its values, in the order of the line. The values point into the line,
// which must outlive the map.
using IpsActionAttributes = std::map<std::string, std::vector<UText>>;

// Cuts `text` at `separator`, except inside a run opened by one of the `quotes` bytes and
// closed by the same byte; a quote byte right after `escape` neither opens nor closes a run,
// and a run never closed keeps the rest of the text in one piece. Pieces are trimmed when
// `trim` is set, lose one pair of enclosing quotes under `stripQuotes`, and empty pieces are
// kept only under `keepEmpty`. A text that cannot hold the separator is one piece.
std::vector<UText> SplitQuotedText(UText text, UText separator, bool trim, bool keepEmpty, UText quotes, char escape,
                                   bool stripQuotes);

// A word name=value split at its first "=" outside double quotes: the value keeps any further
// "=" (a==b gives a and =b) and loses its quotes. False, with `name` the whole word and an
// empty `value`, when the word holds no such "=".
bool SplitKeyValue(UText word, UText& name, UText& value);

namespace IpsAction {
// Adds the name=value words of `line` to `attributes` and returns the action name (the first
// word); words without "=" are skipped, a repeated name gathers all its values. A line of
// fewer than two words gives an empty name and adds nothing.
std::string SplitAttributes(UText line, IpsActionAttributes& attributes, UText separator);
}  // namespace IpsAction
