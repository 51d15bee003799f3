// Small text helpers of the engine: joining text pieces, the parenthesis-aware search that
// splits structured type names, tuple type names, the type-name character set, and the
// receiver that collects a byte stream into a string.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/ascii.h"
#include "platform/streams/data_receiver.h"

// Space, digits, "_" and lower-case letters.
const CharacterSet& TypeNameCharacters();

namespace TextPieces {
std::size_t TotalLength(std::initializer_list<UText> pieces);
// Copies the pieces one after another, cutting at the output's end; answers what is left.
MutableUText CopyInto(MutableUText output, std::initializer_list<UText> pieces);
}  // namespace TextPieces

std::string JoinTextPieces(std::initializer_list<UText> pieces);

// The first `c` at parenthesis depth 0, or the end; MismatchedParentheses when unbalanced.
const char* FindOutsideParentheses(UText text, char c);
// Searching backwards: just after the last `c` at depth 0, or the start.
const char* FindOutsideParenthesesFromEnd(UText text, char c);

// "( a, b )", "( a, b, c )", "( a, b, c, d )".
std::string MakeTupleTypeName(const char* a, const char* b);
std::string MakeTupleTypeName(const char* a, const char* b, const char* c);
std::string MakeTupleTypeName(const char* a, const char* b, const char* c, const char* d);

