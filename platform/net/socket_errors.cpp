// Socket failures by error number.
#include "platform/net/socket_errors.h"

#include <cerrno>
#include <string>

#include "platform/files/file_error.h"

SocketError::SocketError(std::int32_t errorNumber)
    : ExceptionPL("Socket Error: " + FormatSystemError(errorNumber)), errorNumber_(errorNumber) {}

void ThrowSocketError(int errorNumber) {
  switch (errorNumber) {
    case EINTR:
    case EINPROGRESS:
      throw SocketBusyError();
    case EADDRINUSE:
      throw SocketAddrInUse();
    case EMFILE:
      throw SocketFileLimit();
    default:
      throw SocketError(errorNumber);
  }
}

void ThrowLastSocketError() { ThrowSocketError(errno); }

int CheckSocketResult(int result) {
  if (result == -1) ThrowLastSocketError();
  return result;
}
