// The transfer-status table and the sorting of download failures.
#include "crypto/transfer_status.h"

#include <array>
#include <exception>

#include "crypto/transportable_errors.h"
#include "text/format/format_message.h"

namespace {

// The position of a text is its code, so entries must not be inserted, dropped or reordered: index
// 16 has to stay the old-data text for OldData, and 18 the length text for ContentLengthError. The
// array size is fixed at 29, so a text left out would leave a null pointer at the end.
constexpr std::array<const char*, 29> kCodeTexts = {
    "Success.",
    "Unexpected remote directory listing error.",
    "Invalid URL.",
    "Undefined error condition.",
    "User interrupted process.",
    "Expected a directory listing. The 'location' in the masthead may be a web site.",
    "Unable to copy file from directory site.",
    "Unable to create the site.",
    "Server is not available, try again later.",
    "Server reports that authentication failed.",
    "Server reports that the location does not exist.",
    "Transport reports unknown failure",
    "Transport reports unknown failure",
    "Unknown Error Condition",
    "Local directory creation error.",
    "Unable to delete, move, or set attributes of file during site synchronization.",
    "Server returning old data, try again later.",
    "Content checksum error.",
    "Content length error.",
    "Vantor could not verify the authenticity of the site content.",
    "The signer's credentials have been revoked.",
    "Active action prevents gather.",
    "Client resetting.",
    "Action parsing error.",
    "Unable to open/write/read local file.",
    "General transport failure.",
    "Site data corrupted.",
    "Socket hung error.",
    "SSL protocol not supported.",
};

}  // namespace

UText TransferStatusCodeText(std::int32_t code) {
  // Both ends are tested before the cast to size_t, so -1 and 29 get the fallback text instead of
  // indexing outside the table.
  if (code < 0 || code >= static_cast<std::int32_t>(kCodeTexts.size())) return UText("Unknown Error Condition");
  return UText(kCodeTexts[static_cast<std::size_t>(code)]);
}

TransferStatus::TransferStatus(std::int32_t code, std::int32_t httpStatus, UText message)
    : code(code), message(message), hasResponseStatus(httpStatus != 0), responseStatus(httpStatus) {}

TransferStatus::TransferStatus(std::int32_t code, const FileLocation& location) : code(code), message(location.Key()) {}

// Clears the HTTP status together with the texts; otherwise GetText would go on reporting a 304 or
// 403 from an earlier response whatever the new code is.
void TransferStatus::Reset(std::int32_t newCode) {
  code = newCode;
  message.Reset();
  detail.Reset();
  hasResponseStatus = false;
  responseStatus = 0;
}

// An HTTP status of 304 or 403 hides the code, so code 16 with status 304 gives the HTTP text.
// Another status, such as 404, has no text of its own here and falls through to the table.
AutoUString<UTF8> TransferStatus::GetText() const {
  if (hasResponseStatus && responseStatus == 304)
    return AutoUString<UTF8>(UText("HTTP 304 Error (Cache prevents delivery of new data)"));
  if (hasResponseStatus && responseStatus == 403) return AutoUString<UTF8>(UText("HTTP 403 Error (Forbidden)"));
  return AutoUString<UTF8>(TransferStatusCodeText(code));
}

AutoUString<UTF8> TransferStatus::FormatError() const {
  AutoUString<UTF8> text = GetText();
  // Returning early keeps a dangling line feed off the end. With code 18, no HTTP status and the
  // message "a.txt", the result is "Content length error.", a line feed and "a.txt".
  if (message.IsEmpty()) return text;
  return FormatText(UText("{code}{_lf}{helper}"), text, message);
}

bool TransferStatus::IsStateInRetrySet() const {
  // 17 is the content checksum error of the table, which has no name in the Code enum.
  return code == Success || code == LocationMissing || code == 17 || code == ContentLengthError;
}

TransferStatus MakeHttpResult16(UText message) { return TransferStatus(TransferStatus::OldData, message); }

TransferStatus MakeContentLengthStatus(const FileLocation& location) {
  return TransferStatus(TransferStatus::ContentLengthError, location);
}

// Works only while an exception is being handled, because a bare throw with none in flight ends
// the process through std::terminate. Each clause that returns writes exactly one of the two texts
// and leaves the other as it was, so a caller that tells the outcome by which text is filled must
// pass both in empty.
void ClassifyTransferException(AutoUString<UTF8>& retryReason, AutoUString<UTF8>& failureReason) {
  // Catch order matters: a subclass before its base (server busy before bad status).
  try {
    throw;
  } catch (const HttpHandlerKilled&) {
    // Leaves the function instead of being sorted, so the caller's code after the call does not
    // run for this class or the next.
    throw;
  } catch (const HttpHandlerCANCEL&) {
    throw;
  } catch (const DownloadInactivityTimeout&) {
    retryReason = UText("DownloadInactivityTimeout");
  } catch (const Http_err_SOCKET_START&) {
    retryReason = UText("Http_err_SOCKET_START");
  } catch (const Http_err_SOCKET_CREATE&) {
    retryReason = UText("Http_err_SOCKET_START");
  } catch (const Http_err_SOCKET_CONNECT&) {
    retryReason = UText("Http_err_SOCKET_CONNECT");
  } catch (const Http_err_SOCKET_SEND&) {
    retryReason = UText("Http_err_SOCKET_SEND");
  } catch (const Http_err_SOCKET_RECEIVE&) {
    retryReason = UText("Http_err_SOCKET_RECEIVE");
  } catch (const Http_err_SHORT_RESPONSE&) {
    retryReason = UText("Http_err_SHORT_RESPONSE");
  } catch (const Http_err_SSL& failure) {
    // Passes on the exception's own message, which can include OpenSSL's error text, rather than
    // just the class name.
    retryReason = failure.GetMessage();
  } catch (const Http_err_SOCKET_WSOCK&) {
    retryReason = UText("Http_err_SOCKET_WSOCK");
  } catch (const HttpRestartableBadRangeSpecifier&) {
    failureReason = UText("HttpRestartableBadRangeSpecifier");
  } catch (const HttpRestartableServerBusy&) {
    retryReason = UText("HttpRestartableServerBusy");
  } catch (const HttpRestartableBadHttpStatus&) {
    retryReason = UText("HttpRestartableBadHttpStatus");
  } catch (const HttpRestartableBadContent&) {
    failureReason = UText("HttpRestartableBadContent");
  } catch (const HttpRestartableSizeMismatch&) {
    retryReason = UText("HttpRestartableSizeMismatch");
  } catch (const HttpRestartableHashMismatch&) {
    // A wrong hash ends the job, while a wrong size just above is retried.
    failureReason = UText("HttpRestartableHashMismatch");
  } catch (const HttpRestartableDiskLimitExceeded&) {
    failureReason = UText("HttpRestartableDiskLimitExceeded");
  } catch (const HttpRestartableDiskFreeExceeded&) {
    failureReason = UText("HttpRestartableDiskFreeExceeded");
  } catch (const Http_err_AuthenticationFailed&) {
    failureReason = UText("Http_err_AuthenticationFailed");
  } catch (const Http_err_PROTOCOL&) {
    failureReason = UText("Http_err_PROTOCOL");
  } catch (const Http_err_MEMORY&) {
    failureReason = UText("Http_err_MEMORY");
  } catch (const Http_err_BAD_SERVERNAME&) {
    // A bad server name may be tried again, unlike the bad URL handled next.
    retryReason = UText("Http_err_BAD_SERVERNAME");
  } catch (const Http_err_BAD_URL&) {
    failureReason = UText("Http_err_BAD_URL");
  } catch (const Http_err_PROXY_CONNECT&) {
    failureReason = UText("Http_err_PROXY_CONNECT");
  } catch (const HttpHandlerPAUSE&) {
    // A pause is sorted as a reason to retry, whereas the killed and cancel classes are rethrown.
    retryReason = UText("HttpHandlerPAUSE");
  } catch (const Http_err_SOCKET_TIMEOUT&) {
    retryReason = UText("Http_err_SOCKET_TIMEOUT");
  } catch (const Http_err_URL_REDIRECTION&) {
    retryReason = UText("Http_err_URL_REDIRECTION");
  } catch (const std::exception& other) {
    // Has to stay behind the named classes, since a clause for a base placed earlier would take
    // their exceptions. Http_err_CHUNKED_TRANSFER has no clause of its own, so it is sorted by one
    // of these last two.
    failureReason = UText(other.what());
  } catch (...) {
    // An exception of a type unknown to the clauses above is retried, while an otherwise unnamed
    // std::exception ends the job.
    retryReason = UText("Unexpected communications error");
  }
}
