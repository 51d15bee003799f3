// The helpers' bodies.
#include "relevance/engine/text_helpers.h"

#include <cstring>

#include "relevance/engine/evaluation_errors.h"

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const CharacterSet& TypeNameCharacters() {
  static const CharacterSet set = [] {
    CharacterSet s;
    s.Add(' ');
    s.Add('_');
    s.AddRange('0', '9');
    s.AddRange('a', 'z');
    return s;
  }();
  return set;
}

std::size_t TextPieces::TotalLength(std::initializer_list<UText> pieces) {
  std::size_t total = 0;
  for (UText piece : pieces) total += piece.Length();
  return total;
}

MutableUText TextPieces::CopyInto(MutableUText output, std::initializer_list<UText> pieces) {
  for (UText piece : pieces) {
    if (piece.IsEmpty()) continue;
    UTextCopyInto(output, piece);
  }
  return output;
}

std::string JoinTextPieces(std::initializer_list<UText> pieces) {
  // Sized to the exact total, so CopyInto never has to cut: "( ", "a", ", ", "b", " )" need 8
  // bytes.
  std::string text(TextPieces::TotalLength(pieces), '\0');
  TextPieces::CopyInto(MutableUText(text.data(), text.size()), pieces);
  return text;
}

const char* FindOutsideParentheses(UText text, char c) {
  int depth = 0;
  for (const char* p = text.begin; p < text.end; ++p) {
    // Tested before the depth changes, so `c` may itself be a parenthesis. The search stops at the
    // match and leaves the rest unchecked: a comma in "a,)" is found at offset 1 without an
    // exception.
    if (depth == 0 && *p == c) return p;
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth == 0) throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0) throw MismatchedParentheses();
  return text.end;
}

const char* FindOutsideParenthesesFromEnd(UText text, char c) {
  int depth = 0;
  for (const char* p = text.end; p > text.begin; --p) {
    const char b = p[-1];
    // The result lies one past the match: in "a, (b, c)" the comma inside the parentheses is
    // passed over and offset 2 is returned. A match therefore never equals the start, which is
    // left to mean that none was found.
    if (depth == 0 && b == c) return p;
    if (b == ')') {
      ++depth;
    } else if (b == '(') {
      if (depth == 0) throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0) throw MismatchedParentheses();
  return text.begin;
}

std::string MakeTupleTypeName(const char* a, const char* b) { return JoinTextPieces({"( ", a, ", ", b, " )"}); }

std::string MakeTupleTypeName(const char* a, const char* b, const char* c) {
  return JoinTextPieces({"( ", a, ", ", b, ", ", c, " )"});
}

std::string MakeTupleTypeName(const char* a, const char* b, const char* c, const char* d) {
  return JoinTextPieces({"( ", a, ", ", b, ", ", c, ", ", d, " )"});
}
