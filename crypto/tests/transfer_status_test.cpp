// The transfer-status texts and the sorting of download failures into retry and failure texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "crypto/transfer_status.h"
#include "crypto/transportable_errors.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"

namespace {

// Copies by start and size, so the comparisons below do not depend on a terminating zero.
std::string Text(const AutoUString<UTF8>& text) { return std::string(text.begin(), text.Size()); }

// It has no base class, so a handler for std::exception cannot match it and only a catch-all can.
struct NotAStandardException {};

}  // namespace

// The rows fix how code and HTTP status combine. Code 0 alone reads as success, but code 0 with
// status 403 gives the same Forbidden text as code 25 with 403, so a recorded status is not hidden
// by a success code. Codes 13, 29 and -1 share the text for unknown conditions.
TEST(TransferStatus, TextsOfCodesAndHttpStatuses) {
  const struct {
    std::int32_t code;
    std::int32_t httpStatus;  // 0: none recorded
    const char* text;
  } cases[] = {
      {0, 0, "Success."},
      {0, 403, "HTTP 403 Error (Forbidden)"},
      {10, 304, "HTTP 304 Error (Cache prevents delivery of new data)"},
      {10, 404, "Server reports that the location does not exist."},
      {25, 403, "HTTP 403 Error (Forbidden)"},
      {5, 0, "Expected a directory listing. The 'location' in the masthead may be a web site."},
      {11, 0, "Transport reports unknown failure"},
      {12, 0, "Transport reports unknown failure"},
      {13, 0, "Unknown Error Condition"},
      {19, 0, "Vantor could not verify the authenticity of the site content."},
      {24, 0, "Unable to open/write/read local file."},
      {28, 0, "SSL protocol not supported."},
      {29, 0, "Unknown Error Condition"},
      {-1, 0, "Unknown Error Condition"},
  };
  for (const auto& c : cases) {
    // The third argument is the message. "detail" occurs in none of the expected texts, so this
    // also checks that GetText leaves the message out.
    const TransferStatus status(c.code, c.httpStatus, UText("detail"));
    // A status of 0 passed to the constructor has to leave the flag false; 403 or 404 sets it.
    EXPECT_EQ(status.hasResponseStatus, c.httpStatus != 0) << c.code;
    EXPECT_EQ(Text(status.GetText()), c.text) << c.code << " " << c.httpStatus;
  }
}

TEST(TransferStatus, FormatErrorAddsTheMessageOnItsOwnLine) {
  // The message follows the text after one newline, and the space in the path comes through
  // without quoting or escaping.
  EXPECT_EQ(Text(TransferStatus(24, FileLocation("/var/tmp/x y")).FormatError()),
            "Unable to open/write/read local file.\n/var/tmp/x y");
  // An empty message adds no newline either, so the result equals the plain text.
  EXPECT_EQ(Text(TransferStatus(24, UText("")).FormatError()), "Unable to open/write/read local file.");
  // The two Make functions take only the message and supply the code themselves, which is why no
  // number appears here.
  EXPECT_EQ(Text(MakeContentLengthStatus(FileLocation("/a/b")).FormatError()), "Content length error.\n/a/b");
  EXPECT_EQ(Text(MakeHttpResult16(UText("older")).FormatError()), "Server returning old data, try again later.\nolder");
}

TEST(TransferStatus, MessagesSurviveCopyAndAssignment) {
  // The two lengths lie on either side of the message's inline capacity: 64 characters still fit
  // inside the object and 70 do not. Copying and assignment are thus checked for both kinds of
  // storage.
  for (std::size_t length : {64u, 70u}) {
    std::string message;
    // Cycling through the alphabet makes a shortened or shifted copy visible. With 70 characters
    // the last one is 'a' + 69 % 26, which is 'r'.
    for (std::size_t i = 0; i < length; ++i) message += static_cast<char>('a' + i % 26);
    TransferStatus original(25, 404, UText(message));
    original.detail = UText("second");
    const TransferStatus copy(original);
    // The target starts with another code, no HTTP status and an older message, so a field that
    // assignment skipped would show up below.
    TransferStatus assigned(3, UText("old text that goes"));
    TransferStatus& result = (assigned = original);
    EXPECT_EQ(&result, &assigned);
    for (const TransferStatus* status : {static_cast<const TransferStatus*>(&copy), static_cast<const TransferStatus*>(&assigned)}) {
      EXPECT_EQ(Text(status->message), message) << length;
      EXPECT_EQ(Text(status->detail), "second");
      EXPECT_EQ(status->code, 25);
      EXPECT_TRUE(status->hasResponseStatus);
      EXPECT_EQ(status->responseStatus, 404);
    }
    // The limit is inclusive: exactly 64 characters must still be inline in the copy.
    EXPECT_EQ(copy.message.IsInline(), length <= 64);
  }
}

// Each row expects one of the two texts to be written and the other to be left alone; an empty
// string in the table marks the one left alone. The text is not always the name of the thrown
// class: a failed socket create is reported with the SOCKET_START text.
TEST(ClassifyTransferException, SortsEveryFailureClass) {
  // What name() returns depends on the compiler, so the expected text for the unlisted class is
  // computed here and not spelled out.
  const std::string debuggableName = typeid(Http_err_CHUNKED_TRANSFER).name();
  const struct {
    const char* label;
    std::function<void()> raise;
    const char* retry;
    std::string failure;
  } cases[] = {
      {"inactivity", [] { throw DownloadInactivityTimeout(); }, "DownloadInactivityTimeout", ""},
      {"socket start", [] { throw Http_err_SOCKET_START(); }, "Http_err_SOCKET_START", ""},
      {"socket create", [] { throw Http_err_SOCKET_CREATE(); }, "Http_err_SOCKET_START", ""},
      {"connect", [] { throw Http_err_SOCKET_CONNECT(); }, "Http_err_SOCKET_CONNECT", ""},
      {"send", [] { throw Http_err_SOCKET_SEND(); }, "Http_err_SOCKET_SEND", ""},
      {"receive", [] { throw Http_err_SOCKET_RECEIVE(); }, "Http_err_SOCKET_RECEIVE", ""},
      {"short", [] { throw Http_err_SHORT_RESPONSE(); }, "Http_err_SHORT_RESPONSE", ""},
      {"tls", [] { throw Http_err_SSL(UText("SSL failed to set SNI")); }, "SSL failed to set SNI", ""},
      {"wsock", [] { throw Http_err_SOCKET_WSOCK(104); }, "Http_err_SOCKET_WSOCK", ""},
      {"range", [] { throw HttpRestartableBadRangeSpecifier(); }, "", "HttpRestartableBadRangeSpecifier"},
      {"busy", [] { throw HttpRestartableServerBusy(); }, "HttpRestartableServerBusy", ""},
      {"bad status", [] { throw HttpRestartableBadHttpStatus(); }, "HttpRestartableBadHttpStatus", ""},
      {"content", [] { throw HttpRestartableBadContent(); }, "", "HttpRestartableBadContent"},
      {"size", [] { throw HttpRestartableSizeMismatch(); }, "HttpRestartableSizeMismatch", ""},
      {"hash", [] { throw HttpRestartableHashMismatch(); }, "", "HttpRestartableHashMismatch"},
      {"disk limit", [] { throw HttpRestartableDiskLimitExceeded(); }, "", "HttpRestartableDiskLimitExceeded"},
      {"disk free", [] { throw HttpRestartableDiskFreeExceeded(); }, "", "HttpRestartableDiskFreeExceeded"},
      {"authentication", [] { throw Http_err_AuthenticationFailed(); }, "", "Http_err_AuthenticationFailed"},
      {"protocol", [] { throw Http_err_PROTOCOL(); }, "", "Http_err_PROTOCOL"},
      {"memory", [] { throw Http_err_MEMORY(); }, "", "Http_err_MEMORY"},
      {"server name", [] { throw Http_err_BAD_SERVERNAME(); }, "Http_err_BAD_SERVERNAME", ""},
      {"bad url", [] { throw Http_err_BAD_URL(); }, "", "Http_err_BAD_URL"},
      {"proxy", [] { throw Http_err_PROXY_CONNECT(); }, "", "Http_err_PROXY_CONNECT"},
      {"pause", [] { throw HttpHandlerPAUSE(); }, "HttpHandlerPAUSE", ""},
      {"timeout", [] { throw Http_err_SOCKET_TIMEOUT(); }, "Http_err_SOCKET_TIMEOUT", ""},
      {"redirection", [] { throw Http_err_URL_REDIRECTION(); }, "Http_err_URL_REDIRECTION", ""},
      {"unlisted", [] { throw Http_err_CHUNKED_TRANSFER(); }, "", debuggableName},
      {"message failure", [] { throw ExceptionPL(UText("disk on fire")); }, "", "disk on fire"},
      {"not a standard exception", [] { throw NotAStandardException(); }, "Unexpected communications error", ""},
  };
  for (const auto& c : cases) {
    // Both texts start out filled, so a write to the wrong one, or a clearing of it, is noticed.
    AutoUString<UTF8> retry(UText("kept retry"));
    AutoUString<UTF8> failure(UText("kept failure"));
    try {
      c.raise();
    } catch (...) {
      // No exception is passed in, so the call has to be made inside the handler, while the
      // exception is still the current one.
      ClassifyTransferException(retry, failure);
    }
    // The text not written keeps what it held.
    EXPECT_EQ(Text(retry), *c.retry ? c.retry : "kept retry") << c.label;
    // For the "hash" row, retry must still read "kept retry" while failure has become
    // "HttpRestartableHashMismatch".
    EXPECT_EQ(Text(failure), c.failure.empty() ? "kept failure" : c.failure) << c.label;
  }
}

// These two classes are not turned into a text but leave ClassifyTransferException as exceptions,
// so callers of it must expect a throw.
TEST(ClassifyTransferException, HandlerTerminationsPassThrough) {
  AutoUString<UTF8> retry, failure;
  const auto sort = [&](auto raise) {
    try {
      raise();
    } catch (...) {
      // An exception leaving this call also leaves the lambda, which is how EXPECT_THROW gets to
      // see it.
      ClassifyTransferException(retry, failure);
    }
  };
  EXPECT_THROW(sort([] { throw HttpHandlerKilled(); }), HttpHandlerKilled);
  EXPECT_THROW(sort([] { throw HttpHandlerCANCEL(); }), HttpHandlerCANCEL);
  // Neither text may have been touched before the exceptions went through.
  EXPECT_TRUE(retry.IsEmpty());
  EXPECT_TRUE(failure.IsEmpty());
}
