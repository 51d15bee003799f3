// Texts of the ICU call and conversion results.
#include "text/charset/icu_result.h"

#include <unicode/utypes.h>

#include <cstdio>

const char* ICUResult::CodeName() const { return u_errorName(static_cast<UErrorCode>(code_)); }

std::string ICUResult::FormattedMessage() const {
  // The code reads as an unsigned 32-bit number, as the system has always written it.
  std::string text = "UErrorCode=" + std::to_string(static_cast<std::uint32_t>(code_));
  text += " [";
  text += CodeName();
  text += "]";
  if (!operation_.empty()) text += " in " + operation_;
  return text;
}

const char* ICUResult::what() const noexcept {
  try {
    text_ = FormattedMessage();
    return text_.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UText ICUResult::GetMessage() const { return UText(what()); }

namespace {

// Every offending unit is written as "\\x" and two lower-case digits of its low eight bits.
void AppendEscaped(std::string& out, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xFFu);
  out += buffer;
}

}  // namespace

CharacterSetResult CharacterSetResult::FromConversion(const ICUResult& result, const char* bytes, std::size_t count) {
  CharacterSetResult converted(result);
  for (std::size_t i = 0; i < count; ++i) AppendEscaped(converted.offending_, static_cast<unsigned char>(bytes[i]));
  return converted;
}

CharacterSetResult CharacterSetResult::FromICUResult(const ICUResult& result, const char16_t* units, std::size_t count) {
  CharacterSetResult converted(result);
  for (std::size_t i = 0; i < count; ++i) AppendEscaped(converted.offending_, units[i]);
  return converted;
}

const char* CharacterSetResult::what() const noexcept {
  try {
    text_ = "CharacterSetResult:";
    if (!context_.empty()) text_ += " " + context_ + ":";
    text_ += " " + FormattedMessage();
    if (!offending_.empty()) text_ += " [\"" + offending_ + "\"]";
    return text_.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UText CharacterSetResult::GetMessage() const { return UText(what()); }
