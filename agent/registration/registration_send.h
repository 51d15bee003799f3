// Sending the registration GET: over TLS first, and in clear text once more only where the
// deployment and the agent allow it.
#pragma once

#include <string>

#include "agent/registration/register_header_handler.h"
#include "agent/registration/registration_answer.h"
#include "crypto/transfer_status.h"
#include "platform/files/file_location.h"

struct RegistrationTransfer {
  HttpResult result;
  std::string fetchedUrl;
  bool secure = true;        // false when the answer came through the clear-text retry
  bool rejectRelay = false;  // TLS refused and clear text not allowed
};

// `requestUrl` carries the query; the body goes to `target`.
RegistrationTransfer SendRegistrationRequest(const std::string& requestUrl, RegisterHeaderHandler& handler,
                                             const ClearTextRetryInputs& retry, const FileLocation& target);
