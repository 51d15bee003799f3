// The socket failures, chosen by the system error number of the failing call: interrupted or
// still in progress, address in use, out of descriptors, and every other number.
#pragma once

#include <cstdint>

#include "platform/exceptions/exception_pl.h"

// "Socket Error: " and the system's text of the number.
class SocketError : public ExceptionPL {
 public:
  explicit SocketError(std::int32_t errorNumber);
  std::int32_t ErrorNumber() const { return errorNumber_; }

 private:
  std::int32_t errorNumber_;
};

// The call was interrupted (EINTR) or is still in progress (EINPROGRESS).
struct SocketBusyError : DebuggableException {};
// The address is in use (EADDRINUSE); an expected condition, not dumped.
struct SocketAddrInUse : DebuggableException, NonDumpableException {};
// The process has no free descriptor (EMFILE).
struct SocketFileLimit : DebuggableException {};

[[noreturn]] void ThrowSocketError(int errorNumber);
// ThrowSocketError for the calling thread's errno.
[[noreturn]] void ThrowLastSocketError();
// A socket call's result unchanged; -1 raises the failure of errno.
int CheckSocketResult(int result);
