// Inspector failures whose own text reaches the relevance error report unchanged: the base
// that inspectors of every subsystem derive their texted failures from, and the failure of an
// internal check that the surrounding code guarantees, which names the file and line of it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

class InspectorDefinedError : public DebuggableException {
 public:
  // UTF-8; valid as long as the failure object lives.
  virtual UText GetErrorText() const = 0;
};

class InspectorInternalError : public InspectorDefinedError {
 public:
  InspectorInternalError(const char* file, std::int32_t line);
  // The text up to its first NUL byte.
  UText GetErrorText() const override;
  UText GetMessage() const override { return GetErrorText(); }

 private:
  std::string text_;
};

// Raised with the file and line of the failed check.
#define TVK_INSPECTOR_CHECK(condition) \
  do {                                 \
    if (!(condition)) throw InspectorInternalError(__FILE__, __LINE__); \
  } while (false)
