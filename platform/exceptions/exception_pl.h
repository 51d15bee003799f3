// Failures that carry a UTF-8 message (ExceptionPL), and the transport that copies a caught
// exception into a heap holder (CaughtException) so that another frame or thread can rethrow
// it later with its own class, as far as that class or a base of it is registered.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/exceptions/debuggable_exception.h"

// A failure with a message text. An empty message reports the encoded class name.
class ExceptionPL : public DebuggableException {
 public:
  ExceptionPL() = default;
  // The UTF-8 bytes of `message`, as they are.
  explicit ExceptionPL(UText message) : message_(message.begin, message.Length()) {}
  explicit ExceptionPL(const std::string& message) : message_(message) {}
  // A text in the local 8-bit encoding, converted to UTF-8; null gives an empty message.
  // Raises the converter's failure (InvalidTextEncoding) for text it cannot read.
  explicit ExceptionPL(const char* localText);
  ExceptionPL(const ExceptionPL& other) : DebuggableException(other), message_(other.message_) {}
  ExceptionPL& operator=(const ExceptionPL& other) {
    message_ = other.message_;
    return *this;
  }

  // The message in the local 8-bit encoding; valid until the next call or the object's end.
  // Falls back to the class name when the message cannot be converted.
  const char* what() const noexcept override;
  UText GetMessage() const override;

 private:
  std::string message_;
  mutable std::string whatText_;
};

// A standard exception that had no more specific registered catcher: its `what` text.
struct CopiedStdException : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

// Stands in for a caught object that no registered catcher could copy.
struct ExceptionCannotBeCopied : DebuggableException {};

// A heap copy of a caught exception. Rethrow may be called any number of times; each call
// throws a fresh copy and leaves the holder unchanged.
class CaughtException {
 public:
  virtual ~CaughtException() = default;
  [[noreturn]] virtual void Rethrow() const = 0;
  virtual const char* what() const = 0;
  virtual UText GetMessage() const = 0;
};

// Holds a T by value; Rethrow throws a copy with T's class. The holder for the standard
// exception class holds the CopiedStdException made from the caught object's `what`.
template <typename T>
class CaughtExceptionOfType : public CaughtException {
 public:
  using Held = T;
  explicit CaughtExceptionOfType(const T& held) : held_(held) {}

  [[noreturn]] void Rethrow() const override { throw T(held_); }
  const char* what() const override {
    if constexpr (requires { held_.what(); })
      return held_.what();
    else
      return typeid(T).name();
  }
  UText GetMessage() const override {
    if constexpr (requires { held_.GetMessage(); })
      return held_.GetMessage();
    else
      return UText(what());
  }

  // The catcher of T: called inside a handler, it answers a holder when the exception in
  // flight is a T; otherwise the exception leaves it unchanged.
  static CaughtException* Catch() {
    try {
      throw;
    } catch (const T& caught) {
      return new CaughtExceptionOfType(caught);
    }
  }

 private:
  T held_;
};

template <>
class CaughtExceptionOfType<std::exception> : public CaughtException {
 public:
  using Held = CopiedStdException;
  explicit CaughtExceptionOfType(const CopiedStdException& held) : held_(held) {}

  [[noreturn]] void Rethrow() const override { throw CopiedStdException(held_); }
  const char* what() const override { return held_.what(); }
  UText GetMessage() const override { return held_.GetMessage(); }

  static CaughtException* Catch() {
    try {
      throw;
    } catch (const std::exception& caught) {
      return new CaughtExceptionOfType(CopiedStdException(caught.what()));
    }
  }

 private:
  CopiedStdException held_;
};

using ExceptionCatcher = CaughtException* (*)();

// Adds `catcher` at the end of the process-wide registry unless it is already there.
void RegisterExceptionCatcher(ExceptionCatcher catcher);

// Registers the standard exception class and then T, once per process. Capture tries the
// catchers from the last registered to the first, so register a base before its subclasses
// (RegisterExceptionTypes<Base, Derived...> does so in one call; repeats are ignored).
// Runs the registrations deferred by RegisterBeforeFirstCapture that have not run yet.
void RunDeferredExceptionRegistrations();

template <typename T>
void RegisterExceptionType() {
  // The deferred ones first, outside this type's once-only guard: one of them may register
  // this type too, and they all come before what is registered after start-up.
  RunDeferredExceptionRegistrations();
  static const bool registered = [] {
    RegisterExceptionCatcher(&CaughtExceptionOfType<std::exception>::Catch);
    RegisterExceptionCatcher(&CaughtExceptionOfType<T>::Catch);
    return true;
  }();
  (void)registered;
}

template <typename... T>
void RegisterExceptionTypes() {
  (RegisterExceptionType<T>(), ...);
}

// Runs `registration` (a RegisterExceptionTypes instance) just before the first capture or
// the first catcher registered otherwise, in the order these calls were made: a start-up
// pays nothing for the types it never carries across threads. Always true (for a static).
bool RegisterBeforeFirstCapture(void (*registration)());

// Copies the exception being handled; call it only inside a handler. Never null: an object
// no registered catcher can copy arrives as ExceptionCannotBeCopied.
std::unique_ptr<CaughtException> CaptureCurrentException();
