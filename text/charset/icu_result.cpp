// Texts of the ICU call and conversion results.
#include "text/charset/icu_result.h"

#include <unicode/utypes.h>

#include <cstdio>

const char* ICUResult::CodeName() const { return u_errorName(static_cast<UErrorCode>(code_)); }

std::string ICUResult::FormattedMessage() const {
  std::string text = "UErrorCode=";
  text += CodeName();
  text += " (" + std::to_string(code_) + ") in " + operation_;
  if (!argument_.empty()) text += " for \"" + argument_ + "\"";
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

void AppendEscaped(std::string& out, unsigned value, bool wide) {
  if (value >= 0x20 && value < 0x7F && value != '\\' && value != '"') {
    out += static_cast<char>(value);
    return;
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, wide ? "\\u%04X" : "\\x%02X", value);
  out += buffer;
}

}  // namespace

CharacterSetResult CharacterSetResult::FromConversion(const ICUResult& result, const char* bytes, std::size_t count) {
  CharacterSetResult converted(result);
  for (std::size_t i = 0; i < count; ++i) AppendEscaped(converted.offending_, static_cast<unsigned char>(bytes[i]), false);
  return converted;
}

CharacterSetResult CharacterSetResult::FromICUResult(const ICUResult& result, const char16_t* units, std::size_t count) {
  CharacterSetResult converted(result);
  for (std::size_t i = 0; i < count; ++i) AppendEscaped(converted.offending_, units[i], true);
  return converted;
}

const char* CharacterSetResult::what() const noexcept {
  try {
    text_ = "CharacterSetResult:";
    if (!context_.empty()) text_ += context_ + ":";
    text_ += FormattedMessage();
    if (!offending_.empty()) text_ += " [\"" + offending_ + "\"]";
    return text_.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UText CharacterSetResult::GetMessage() const { return UText(what()); }
