// The root of the system's failure classes. A failure class names one failure; most carry
// nothing, and their text is the class's encoded run-time type name ("12DataOverflow").
// Declare one as `struct Name : DebuggableException {};` and throw it by value.
#pragma once

#include <exception>

#include "platform/text_range.h"

namespace UnixPlatform {
struct ExceptionDebuggingInfo {};
}  // namespace UnixPlatform

class DebuggableException : public std::exception, public UnixPlatform::ExceptionDebuggingInfo {
 public:
  // The encoded class name of the dynamic type; lives as long as the program.
  const char* what() const noexcept override;
  // The failure's text; by default the same text as `what`.
  virtual UText GetMessage() const;
};

// Marks a failure that is part of normal control flow (a stop request) and is not dumped
// with debugging details.
struct NonDumpableException {};

// Input data does not fit the target of a copy or conversion.
struct DataOverflow : DebuggableException {};
// A name looked up in the version-information table is not present.
struct ResourceError : DebuggableException {};
// A fixed-capacity stack has no room.
struct StackFull : DebuggableException {};
