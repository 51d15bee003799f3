// The matcher wrapper: conversion to the local text encoding, regcomp and regexec, and the
// error texts by the matcher's symbolic codes.
#include "inspectors/general/regex_matcher.h"

#include <cstring>

#include "inspectors/general/encoded_text.h"
#include "text/charset/client_transcode.h"
#include "text/strings/text_range_utilities.h"

const char* RegexErrorText(int code) {
  switch (code) {
    case REG_BADPAT: return "Invalid pattern.";
    case REG_ECOLLATE: return "Undefined collating element.";
    case REG_ECTYPE: return "Invalid character class name.";
    case REG_EESCAPE: return "Trailing backslash.";
    case REG_ESUBREG: return "Invalid back reference.";
    case REG_EBRACK: return "Unmatched left bracket.";
    case REG_EPAREN: return "Parenthesis imbalance.";
#ifdef REG_ERPAREN
    case REG_ERPAREN: return "Parenthesis imbalance.";
#endif
    case REG_EBRACE: return "Unmatched {.";
    case REG_BADBR: return "Invalid contents of { }.";
    case REG_ERANGE: return "Invalid range end.";
    case REG_ESPACE: return "Ran out of memory.";
    case REG_BADRPT: return "No preceding re for repetition op.";
#ifdef REG_EEND
    case REG_EEND: return "Unexpected end of expression.";
#endif
#ifdef REG_ESIZE
    case REG_ESIZE: return "Expression too big.";
#endif
    default: return "Unknown error.";
  }
}

Regex_Failed::Regex_Failed(int code) : ExceptionPL(std::string("Regex Error - ") + RegexErrorText(code)) {}

std::string ToLocalTextEncoding(UText utf8) {
  return TextToEncodedBytes(utf8, LocalTextEncoding(), InvalidCharacterAction::Stop).AsUText().ToStdString();
}

CompiledRegex::CompiledRegex(UText pattern, int flags) {
  const std::string local = ToLocalTextEncoding(pattern);
  std::memset(&compiled_, 0, sizeof compiled_);
  if (const int code = ::regcomp(&compiled_, local.c_str(), flags)) throw RegComp_Failed(code);
}

bool ExecuteRegex(const CompiledRegex& regex, const char* subject, int flags, std::size_t partCount,
                  regmatch_t* parts) {
  const int code = ::regexec(&regex.Compiled(), subject, partCount, parts, flags);
  if (code == 0) return true;
  if (code == REG_NOMATCH) return false;
  throw RegExec_Failed(code);
}

bool ExecuteRegexInRange(const CompiledRegex& regex, const char* subjectStart, const char* rangeStart,
                         const char* rangeEnd, int flags, std::size_t partCount, regmatch_t* parts) {
  bool matched;
  if (*rangeEnd == '\0') {
    // A range that runs to the subject's end is already terminated.
    matched = ExecuteRegex(regex, rangeStart, flags, partCount, parts);
  } else {
    const std::string range(rangeStart, rangeEnd);
    matched = ExecuteRegex(regex, range.c_str(), flags, partCount, parts);
  }
  if (!matched) return false;
  const regoff_t shift = static_cast<regoff_t>(rangeStart - subjectStart);
  for (std::size_t i = 0; i < partCount; ++i) {
    if (parts[i].rm_so < 0) continue;  // a subexpression that took no part
    parts[i].rm_so += shift;
    parts[i].rm_eo += shift;
  }
  return true;
}

std::string RegexEscape(UText text) {
  static constexpr std::string_view kSpecial = ".[]{}()\\*+?|^$,-";
  std::string escaped;
  escaped.reserve(text.Length());
  for (char c : text.View()) {
    if (kSpecial.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

LocalSubject::LocalSubject(UText utf8) : local_(ToLocalTextEncoding(utf8)) {
  sameBytes_ = local_ == utf8.View();
  oneBytePerCharacter_ = local_.size() == CountUTF8Characters(utf8);
}

std::uint32_t LocalSubject::CharactersBefore(std::size_t offset) const {
  if (offset > local_.size()) offset = local_.size();
  if (oneBytePerCharacter_) return static_cast<std::uint32_t>(offset);
  if (sameBytes_) return CountUTF8Characters(UText(local_.data(), offset));
  // Another multibyte encoding: the converted prefix read back. A cut inside a character
  // counts the characters before it.
  for (std::size_t end = offset; end + 4 > offset && end > 0; --end) {
    try {
      const UText part(local_.data(), end);
      return CountUTF8Characters(EncodedBytesToText(part, LocalTextEncoding(), InvalidCharacterAction::Stop).AsUText());
    } catch (const CharacterSetResult&) {
    }
  }
  return static_cast<std::uint32_t>(offset);
}

std::size_t LocalSubject::NextCharacter(std::size_t offset) const {
  std::size_t next = offset + 1;
  if (sameBytes_) {
    while (next < local_.size() && (static_cast<unsigned char>(local_[next]) & 0xC0) == 0x80) ++next;
  }
  return next;
}
