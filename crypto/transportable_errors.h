// The failures of the HTTP client and the downloads, and their registration for the
// caught-exception transport together with the message and file failures, so a failure held
// by one frame or thread (a signer check, a relevance branch) is rethrown later with its own
// class and data.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

#define TVK_TRANSFER_ERROR(Name) \
  struct Name : DebuggableException {}

TVK_TRANSFER_ERROR(Http_err_AuthenticationFailed);
TVK_TRANSFER_ERROR(Http_err_PROTOCOL);
TVK_TRANSFER_ERROR(Http_err_BAD_SERVERNAME);
TVK_TRANSFER_ERROR(Http_err_SOCKET_START);
TVK_TRANSFER_ERROR(Http_err_SOCKET_CREATE);
TVK_TRANSFER_ERROR(Http_err_SOCKET_CONNECT);
TVK_TRANSFER_ERROR(Http_err_SOCKET_SEND);
TVK_TRANSFER_ERROR(Http_err_SOCKET_RECEIVE);
TVK_TRANSFER_ERROR(Http_err_SHORT_RESPONSE);
TVK_TRANSFER_ERROR(Http_err_PROXY_CONNECT);
TVK_TRANSFER_ERROR(Http_err_SOCKET_TIMEOUT);
TVK_TRANSFER_ERROR(Http_err_BAD_URL);
TVK_TRANSFER_ERROR(Http_err_MEMORY);
TVK_TRANSFER_ERROR(Http_err_URL_REDIRECTION);
TVK_TRANSFER_ERROR(Http_err_CHUNKED_TRANSFER);
TVK_TRANSFER_ERROR(DownloadInactivityTimeout);
TVK_TRANSFER_ERROR(HttpHandlerKilled);
TVK_TRANSFER_ERROR(HttpHandlerCANCEL);
TVK_TRANSFER_ERROR(HttpHandlerPAUSE);
TVK_TRANSFER_ERROR(HttpRestartableHashMismatch);
TVK_TRANSFER_ERROR(HttpRestartableBadContent);
TVK_TRANSFER_ERROR(HttpRestartableBadHttpStatus);
TVK_TRANSFER_ERROR(HttpRestartableSizeMismatch);
TVK_TRANSFER_ERROR(HttpRestartableBadRangeSpecifier);
TVK_TRANSFER_ERROR(HttpRestartableDiskLimitExceeded);
TVK_TRANSFER_ERROR(HttpRestartableDiskFreeExceeded);

#undef TVK_TRANSFER_ERROR

struct HttpRestartableServerBusy : HttpRestartableBadHttpStatus {};

// A socket failure with the system's error number.
class Http_err_SOCKET_WSOCK : public DebuggableException {
 public:
  explicit Http_err_SOCKET_WSOCK(std::int32_t errorNumber = 0) : errorNumber_(errorNumber) {}
  std::int32_t ErrorNumber() const { return errorNumber_; }

 private:
  std::int32_t errorNumber_;
};

// A TLS failure: an OpenSSL error code and a UTF-8 message, which is its name.
class Http_err_SSL : public DebuggableException {
 public:
  // Takes the first error of the thread's OpenSSL queue; when there is one, the message is
  // "{message}: " and OpenSSL's text of it, else the message alone.
  explicit Http_err_SSL(UText message);
  // The given code (an OpenSSL code or a TLS call's result); the message always gets ": " and
  // the text of the error taken from the queue.
  Http_err_SSL(std::uint32_t code, UText message);
  std::uint32_t OpenSSLCode() const { return code_; }
  UText GetMessage() const override { return UText(message_); }
  // The message in the local 8-bit encoding.
  const char* what() const noexcept override;

 private:
  std::uint32_t code_;
  std::string message_;
  mutable std::string localText_;
};

// The start-up registration, in its fixed order; repeats add nothing.
void RegisterTransportableErrors();
