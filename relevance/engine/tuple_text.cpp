// Writing and reading tuple texts; separators are commas at parenthesis depth 0 followed by
// one space.
#include "relevance/engine/tuple_text.h"

#include "relevance/engine/text_helpers.h"

void TupleTextWriter::Append(UText item) {
  bool topLevelComma = false;
  std::size_t unmatched = 0;
  std::size_t depth = 0;
  for (const char* p = item.begin; p < item.end; ++p) {
    if (*p == ',' && depth == 0) topLevelComma = true;
    if (*p == '(') ++depth;
    if (*p == ')') {
      if (depth) {
        --depth;
      } else {
        // Counted apart, as depth is unsigned and cannot go below zero.
        ++unmatched;
      }
    }
  }
  std::size_t opening = 0;
  std::size_t closing = 0;
  // The extra parentheses balance the item's own: "a, b" becomes "( a, b )", and "x)" with one
  // unmatched closing becomes "(( x) )".
  if (topLevelComma || unmatched || depth) {
    opening = unmatched + 1;
    closing = depth + 1;
  } else if (!item.IsEmpty() && item.begin[0] == '(' && item.end[-1] == ')') {
    // A balanced "(x)" would split correctly, but UnwrapTupleTextItem would take its parentheses
    // for a wrapping and throw, so it becomes "( (x) )".
    opening = closing = 1;
  }
  // A flag, not a test for empty text: an empty first item still needs a separator after it.
  if (notFirst_) text_ += ", ";
  notFirst_ = true;
  text_.append(opening, '(');
  if (opening) text_ += ' ';
  text_.append(item.begin, item.Length());
  if (closing) text_ += ' ';
  text_.append(closing, ')');
}

UText UnwrapTupleTextItem(UText raw) {
  if (raw.IsEmpty() || raw.begin[0] != '(' || raw.end[-1] != ')') return raw;
  const char* open = raw.begin;
  while (open < raw.end && *open == '(') ++open;
  const char* close = raw.end;
  while (close > raw.begin && close[-1] == ')') --close;
  // The spaces mark where the wrapping stops, so "( (x) )" gives back "(x)". They must be two
  // different spaces: "( )" is refused, while two spaces between the parentheses give an empty
  // item.
  if (open >= raw.end || *open != ' ' || close <= raw.begin || close[-1] != ' ' || close - 1 <= open) {
    throw BadTupleString();
  }
  return UText(open + 1, close - 1);
}

namespace {

// The end of the raw item starting at `begin`: the next separator comma, or the text's end.
const char* RawItemEnd(const char* begin, const char* end) {
  const char* comma = FindOutsideParentheses(UText(begin, end), ',');
  if (comma != end && (comma + 1 == end || comma[1] != ' ')) throw BadTupleString();
  return comma;
}

}  // namespace

TupleStringCursor TupleStringCursor::FromText(UText text) {
  TupleStringCursor cursor;
  cursor.Init(text, UText(text.begin, RawItemEnd(text.begin, text.end)));
  return cursor;
}

void TupleStringCursor::Init(UText text, UText raw) {
  // Unwrapped before any member changes, so a throw leaves the cursor where it was.
  const UText item = UnwrapTupleTextItem(raw);
  text_ = text;
  raw_ = raw;
  item_ = item;
}

void TupleStringCursor::Next() {
  if (raw_.end == text_.end) {
    raw_ = item_ = UText(text_.end, text_.end);
    return;
  }
  // Init takes any raw range from its caller, so the separator is checked again before it is
  // skipped.
  if (text_.end - raw_.end < 2 || raw_.end[0] != ',' || raw_.end[1] != ' ') throw BadTupleString();
  const char* begin = raw_.end + 2;
  Init(text_, UText(begin, RawItemEnd(begin, text_.end)));
}
