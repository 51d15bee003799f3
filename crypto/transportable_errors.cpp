/*
 * Builds the text of TLS failures from OpenSSL's error queue and registers the transfer, download
 * and file exception classes for transport between frames or threads. The registration is handed
 * over during static initialisation, to run before the first capture. Its order matters, because
 * it decides which class claims a caught exception.
 */
#include "crypto/transportable_errors.h"

#include <openssl/err.h>

#include "data/files/format_error.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_error.h"
#include "platform/local_text.h"
#include "text/format/format_message.h"

namespace {

std::string WithOpenSSLText(UText message, unsigned long error) {
  char details[256];
  // OpenSSL cuts the text to the buffer size and ends it with a zero, so a long error text cannot
  // overrun.
  ERR_error_string_n(error, details, sizeof details);
  const AutoUString<UTF8> text = FormatText(UText("{message}: {details}"), message, UText(details));
  return std::string(text.begin(), text.Size());
}

}  // namespace

Http_err_SSL::Http_err_SSL(UText message) {
  // Takes the oldest entry off the thread's queue, so a second Http_err_SSL built afterwards
  // reports the next one.
  const unsigned long error = ERR_get_error();
  code_ = static_cast<std::uint32_t>(error);
  message_ = error ? WithOpenSSLText(message, error) : message.ToStdString();
}

Http_err_SSL::Http_err_SSL(std::uint32_t code, UText message)
    : code_(code), message_(WithOpenSSLText(message, ERR_get_error())) {}

const char* Http_err_SSL::what() const noexcept {
  try {
    // Through GetMessage, so a subclass's own text is what callers see.
    if (localText_.empty()) localText_ = LocalText::UTF8ToLocal8Bit(GetMessage());
    // The pointer refers to the cached string inside this object, so it must not outlive the
    // exception.
    return localText_.c_str();
  } catch (...) {
    // The conversion may throw, and letting that escape a noexcept function would end the process.
    return DebuggableException::what();
  }
}

void RegisterTransportableErrors() {
  // Newest catchers are asked first: bases come before their subclasses.
  RegisterExceptionTypes<ExceptionPL, Http_err_AuthenticationFailed, Http_err_PROTOCOL, Http_err_BAD_SERVERNAME,
                         Http_err_SOCKET_START, Http_err_SOCKET_CREATE, Http_err_SOCKET_CONNECT, Http_err_SOCKET_SEND,
                         Http_err_SOCKET_RECEIVE, Http_err_SHORT_RESPONSE, Http_err_SSL, Http_err_PROXY_CONNECT,
                         Http_err_SOCKET_WSOCK, Http_err_SOCKET_TIMEOUT, Http_err_BAD_URL, Http_err_MEMORY>();
  RegisterExceptionType<DownloadInactivityTimeout>();
  RegisterExceptionTypes<FileIOError, FormatError, BadFileNameError>();
  RegisterExceptionTypes<DirectoryFoundError, DirectoryNotFoundError, DiskFullError, EndOfFileError, FileBusyError,
                         FileCopyError, FileFoundError, FileLockError, FileMoveError, FileNotFoundError,
                         FilePermissionError, FileSeekError>();
  RegisterExceptionTypes<HttpHandlerKilled, HttpHandlerCANCEL, HttpHandlerPAUSE>();
  // HttpRestartableServerBusy derives from HttpRestartableBadHttpStatus and so follows it;
  // reversed, the base would be asked first and the busy class lost.
  RegisterExceptionTypes<HttpRestartableHashMismatch, HttpRestartableBadContent, HttpRestartableBadHttpStatus,
                         HttpRestartableServerBusy, HttpRestartableSizeMismatch, HttpRestartableBadRangeSpecifier,
                         HttpRestartableDiskLimitExceeded, HttpRestartableDiskFreeExceeded>();
  RegisterExceptionType<Http_err_URL_REDIRECTION>();
  RegisterExceptionType<Http_err_CHUNKED_TRANSFER>();
}

namespace {

[[maybe_unused]] const bool startUpRegistration = RegisterBeforeFirstCapture(&RegisterTransportableErrors);

}  // namespace
