/*
 * Builds an error's text from OpenSSL's per-thread error queue on first request and caches it in
 * the exception. GetMessage goes through what, so both draw on the same cached text.
 */
#include "crypto/openssl/openssl_error.h"

#include <cstdio>

#include <openssl/err.h>

#include "platform/exceptions/exception_pl.h"
#include "platform/local_text.h"

std::string OpenSSLReasonText(unsigned long code) {
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char text[96];
  // The fixed text and a 64-bit code of up to 20 digits fit well within the 96 bytes.
  std::snprintf(text, sizeof text, "Error reason string is null, code = %lu.\n", code);
  return text;
}

const char* OpenSSLError::what() const noexcept {
  if (text_) return text_->c_str();
  try {
    std::string text;
    // ERR_get_error removes the oldest entry, so two queued reasons A and B read "A; B (class
    // name)".
    unsigned long code = ERR_get_error();
    if (code == 0) {
      text = DebuggableException::what();
    } else {
      text = OpenSSLReasonText(code);
      while ((code = ERR_get_error()) != 0) text.append("; ").append(OpenSSLReasonText(code));
      text.append(" (").append(DebuggableException::what()).append(")");
    }
    text_ = std::move(text);
    return text_->c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UText OpenSSLError::GetMessage() const {
  const char* text = what();
  try {
    message_ = LocalText::Local8BitToUTF8(UText(text));
  } catch (...) {
    message_ = DebuggableException::what();
  }
  // The range points into message_, so it must not outlive the exception.
  return UText(message_);
}

namespace {

// A failed signature check is carried between threads with its class and text.
[[maybe_unused]] const bool registered =
    RegisterBeforeFirstCapture(&RegisterExceptionTypes<OpenSSLError, PKCS7SignatureVerifyFailed>);

}  // namespace
