// Failures of binary strings: bytes that cannot be read as text in the encoding asked for, an
// operation that needs characters asked of bytes, and malformed hexadecimal input.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"

struct UnrepresentableBinaryString : DebuggableException {};
struct UnrepresentableBinaryStringU8 : UnrepresentableBinaryString {};
struct UnrepresentableBinaryStringU16 : UnrepresentableBinaryString {};
struct UnrepresentableBinaryStringEncoding : UnrepresentableBinaryString {};

struct BinaryManipulationNotSupported : ExceptionPL {
  BinaryManipulationNotSupported() : ExceptionPL(UText("Operation not supported for Binary data.")) {}
};

// The plain form has its own message; the detailed form carries the message of the failure
// underneath (bytes that do not read as text), also when that is empty, and sets `detailed`.
class NotValidHEX : public ExceptionPL {
 public:
  NotValidHEX() : ExceptionPL(UText("Input is not valid hexadecimal.")) {}
  explicit NotValidHEX(UText detail) : ExceptionPL(detail), detailed(true), detail_(detail.begin, detail.Length()) {}
  UText Detail() const { return UText(detail_); }

  bool detailed = false;

 private:
  std::string detail_;
};
