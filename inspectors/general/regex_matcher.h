// POSIX extended regular expressions for the relevance language: a compiled pattern shared by
// the values made from it, matching over the subject's bytes in the local text encoding, the
// failures with the matcher's error texts, and the escaping of special characters.
#pragma once

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"

// "Regex Error - " and the text of the matcher's code.
class Regex_Failed : public ExceptionPL {
 public:
  explicit Regex_Failed(int code);
};
struct RegComp_Failed : Regex_Failed {
  using Regex_Failed::Regex_Failed;
};
struct RegExec_Failed : Regex_Failed {
  using Regex_Failed::Regex_Failed;
};

// The text for a code of regcomp or regexec; "Unknown error." for codes without one.
const char* RegexErrorText(int code);

// A pattern as regcomp made it; released when the last value that shares it ends.
class CompiledRegex {
 public:
  // The pattern's UTF-8 text, converted to the local text encoding (CharacterSetResult when
  // it cannot be), compiled with `flags`; RegComp_Failed for an invalid pattern.
  CompiledRegex(UText pattern, int flags);
  ~CompiledRegex() { ::regfree(&compiled_); }
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  const regex_t& Compiled() const { return compiled_; }
  // The parenthesized subexpressions; a match reports one record more, the whole match.
  std::size_t SubexpressionCount() const { return compiled_.re_nsub; }

 private:
  regex_t compiled_;
};

using SharedRegex = std::shared_ptr<const CompiledRegex>;

// True for a match, false for none; RegExec_Failed for any other outcome.
bool ExecuteRegex(const CompiledRegex& regex, const char* subject, int flags, std::size_t partCount,
                  regmatch_t* parts);
// Matches the bytes [rangeStart, rangeEnd) of a NUL-terminated subject, with the positions
// of the parts counted from `subjectStart`.
bool ExecuteRegexInRange(const CompiledRegex& regex, const char* subjectStart, const char* rangeStart,
                         const char* rangeEnd, int flags, std::size_t partCount, regmatch_t* parts);

// Text converted from UTF-8 to the local text encoding; CharacterSetResult when it cannot be.
std::string ToLocalTextEncoding(UText utf8);

// The string with a "\" before each of . [ ] { } ( ) \ * + ? | ^ $ , -
std::string RegexEscape(UText text);

// The value of "regular expression": the compiled pattern it shares.
struct RegexValue {
  SharedRegex regex;
};

// A subject converted to the local text encoding for matching, with the way back from the
// matcher's byte positions to character positions of the UTF-8 text.
class LocalSubject {
 public:
  explicit LocalSubject(UText utf8);

  const char* Begin() const { return local_.c_str(); }
  std::size_t Length() const { return local_.size(); }
  // The characters of the UTF-8 text before byte `offset` of the converted bytes.
  std::uint32_t CharactersBefore(std::size_t offset) const;
  // The offset of the character after the one at `offset` (one byte past it at least).
  std::size_t NextCharacter(std::size_t offset) const;

 private:
  std::string local_;
  // Set when the converted bytes are the UTF-8 bytes themselves.
  bool sameBytes_ = false;
  bool oneBytePerCharacter_ = false;
};
