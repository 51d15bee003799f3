// TransferStatus: the one record in which every transfer of the agent (gathering, reports,
// downloads, relay questions) hands back its outcome: a code of the transfer-status table,
// the texts that explain it and, once a response was read, its HTTP status. The HTTP client
// calls it HttpResult. Also the sorting of a download job's caught failure into a reason to
// retry or a reason to give up.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class TransferStatus {
 public:
  // Codes of the transfer-status table that the agent's own code names.
  enum Code : std::int32_t {
    Success = 0,
    RemoteListingError = 1,
    InvalidUrl = 2,
    UndefinedError = 3,
    UserInterrupted = 4,
    SiteCreationFailed = 7,
    ServerUnavailable = 8,
    LocationMissing = 10,
    UnknownCondition = 13,
    OldData = 16,
    ContentLengthError = 18,
    LocalFileError = 24,
    GeneralTransportFailure = 25,
    SocketHung = 27,
    TlsUnsupported = 28,
  };

  TransferStatus() = default;
  TransferStatus(std::int32_t code, UText message) : code(code), message(message) {}
  // The HTTP status is recorded only when it is not 0.
  TransferStatus(std::int32_t code, std::int32_t httpStatus, UText message);
  // The location's path (its byte form when it has one) as the message.
  TransferStatus(std::int32_t code, const FileLocation& location);

  // Code 3 with no texts and no HTTP status: nothing has decided the outcome yet.
  void Clear() { Reset(UndefinedError); }
  void Reset(std::int32_t newCode);

  // The HTTP texts of 304 and 403 first, then the code table.
  AutoUString<UTF8> GetText() const;
  // The text alone, or the text, a line feed and the message.
  AutoUString<UTF8> FormatError() const;

  bool IsSuccess() const { return code == Success; }
  bool IsCancelled() const { return code == UserInterrupted; }
  // The outcomes after which site gathering goes on to its next step.
  bool IsStateInRetrySet() const;
  UText MessageView() const { return message.AsUText(); }

  std::int32_t code = Success;
  AutoUString<UTF8> message;
  AutoUString<UTF8> detail;
  bool hasResponseStatus = false;
  std::int32_t responseStatus = 0;
};

using HttpResult = TransferStatus;

// The text of a code of the table alone ("Unknown Error Condition" outside it).
UText TransferStatusCodeText(std::int32_t code);

// Code 16: the server handed back older data than the agent holds.
TransferStatus MakeHttpResult16(UText message);
// Code 18 naming the file whose length is wrong.
TransferStatus MakeContentLengthStatus(const FileLocation& location);

// Called inside a download job's handler: rethrows the exception in flight and writes the
// text that says whether the job may be tried again (`retryReason`) or has failed for good
// (`failureReason`). The two handler-termination classes leave it unchanged.
void ClassifyTransferException(AutoUString<UTF8>& retryReason, AutoUString<UTF8>& failureReason);
