// ICUResult: the outcome of a call into the ICU converter library, raised when opening a
// converter fails; CharacterSetResult: the outcome of a character-set conversion, returned
// (not raised) with the units the converter could not handle. Code above 0 is a failure,
// 0 or below success or a passed-through warning.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

class ICUResult : public DebuggableException {
 public:
  ICUResult() = default;
  ICUResult(std::int32_t code, std::string operation) : code_(code), operation_(std::move(operation)) {}

  const char* what() const noexcept override;
  UText GetMessage() const override;

  bool IsSuccess() const { return code_ <= 0; }
  std::int32_t Code() const { return code_; }
  // The library's name of the code ("U_ILLEGAL_ARGUMENT_ERROR").
  const char* CodeName() const;
  // "UErrorCode=<code> [<name>]", then " in <operation>" when there is one.
  std::string FormattedMessage() const;

  const std::string& Operation() const { return operation_; }
  void SetCode(std::int32_t code) { code_ = code; }
  void SetOperation(std::string operation) { operation_ = std::move(operation); }

 private:
  std::int32_t code_ = 0;
  std::string operation_;
  mutable std::string text_;
};

class CharacterSetResult : public ICUResult {
 public:
  CharacterSetResult() = default;
  // A plain copy: the three further texts stay empty.
  explicit CharacterSetResult(const ICUResult& result) : ICUResult(result) {}

  // A failed conversion to Unicode, with the bytes the converter could not read.
  static CharacterSetResult FromConversion(const ICUResult& result, const char* bytes, std::size_t count);
  // A failed conversion from Unicode, with the UTF-16 units it could not write.
  static CharacterSetResult FromICUResult(const ICUResult& result, const char16_t* units, std::size_t count);

  // "CharacterSetResult:" [context ":"] message [" [\"" offending "\"]"].
  const char* what() const noexcept override;
  UText GetMessage() const override;

  const std::string& Context() const { return context_; }
  void SetContext(std::string context) { context_ = std::move(context); }
  // The offending units as escaped text.
  const std::string& Offending() const { return offending_; }
  const std::string& Detail() const { return detail_; }

 private:
  std::string context_;
  std::string offending_;
  std::string detail_;
  mutable std::string text_;
};
